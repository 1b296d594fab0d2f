#include "authoring/fit_palette_refit.h"

#include <algorithm>

namespace authoring::fit {

Segment segment_at(const Target& t, int start, int n, uint8_t index) {
  Segment s;
  s.start = start;
  s.n = n;
  s.index = index;
  for (int p = start; p < start + n; ++p)
    for (int c = 0; c < 3; ++c) s.sum[c] += t.rgb.rgb[static_cast<size_t>(p) * 3 + c];
  s.mean = t.space.map(static_cast<float>(s.sum[0] / s.n), static_cast<float>(s.sum[1] / s.n),
                       static_cast<float>(s.sum[2] / s.n));
  return s;
}

std::vector<Segment> segments_of(const Target& t, std::span<const uint8_t> idx, bool within_rows) {
  std::vector<Segment> segs;
  for (int p = 0; p < kPixels;) {
    int end = p + 1;
    while (end < kPixels && idx[end] == idx[p] && !(within_rows && end % kScreenWidth == 0)) ++end;
    segs.push_back(segment_at(t, p, end - p, idx[p]));
    p = end;
  }
  return segs;
}

void move_to_means(const Target& t, Palette6& palette, const std::vector<Segment>& segs,
                   std::array<uint32_t, 256>& used) {
  std::array<std::array<double, 3>, 256> sum{};
  used.fill(0);
  for (const Segment& s : segs) {
    for (int c = 0; c < 3; ++c) sum[s.index][c] += s.sum[c];
    used[s.index] += static_cast<uint32_t>(s.n);
  }
  for (int i = 0; i < 256; ++i) {
    if (!used[i]) continue;
    const std::array<double, 3> mean = {sum[i][0] / used[i], sum[i][1] / used[i], sum[i][2] / used[i]};
    const auto moved = nearest_dac(t.space, mean);
    const Vec3 want = t.space.map(static_cast<float>(mean[0]), static_cast<float>(mean[1]), static_cast<float>(mean[2]));
    if (dist2(want, shown_at(t.space, moved.data())) < dist2(want, shown_at(t.space, &palette[3 * i])))
      std::copy(moved.begin(), moved.end(), &palette[3 * i]);
  }
}

// Unused entries go where the error is largest: at the means of the runs of
// pixels that lie furthest from their colour, so that the next index choice
// can give those pixels a colour of their own.
void seed_unused(const Target& t, Palette6& palette, const std::vector<Segment>& segs,
                 const std::array<uint32_t, 256>& used) {
  std::vector<int> unused;
  for (int i = 0; i < 256; ++i)
    if (!used[i]) unused.push_back(i);
  if (unused.empty() || segs.empty()) return;
  struct Gain {
    float gain;  // n times the distance of the run's mean from its colour
    int seg;
  };
  std::vector<Gain> gains(segs.size());
  for (size_t i = 0; i < segs.size(); ++i)
    gains[i] = {segs[i].n * dist2(segs[i].mean, shown_at(t.space, &palette[3 * segs[i].index])), static_cast<int>(i)};
  const size_t look = std::min(gains.size(), unused.size() * 8);
  auto larger = [](const Gain& a, const Gain& b) { return a.gain != b.gain ? a.gain > b.gain : a.seg < b.seg; };
  std::nth_element(gains.begin(), gains.begin() + (look - 1), gains.end(), larger);
  std::sort(gains.begin(), gains.begin() + look, larger);
  // A seed on a colour already there adds nothing. One a single DAC step
  // from it does: where the 6 bits are the limit (a smooth sky), the steps
  // next to the colours there are the colours wanted.
  std::vector<std::array<uint8_t, 3>> taken;
  for (int i = 0; i < 256; ++i)
    if (used[i]) taken.push_back({palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]});
  size_t next = 0;
  for (size_t g = 0; g < look && next < unused.size() && gains[g].gain > 0; ++g) {
    const auto seed = nearest_dac(t.space, mean_of(segs[gains[g].seg]));
    if (std::find(taken.begin(), taken.end(), seed) != taken.end()) continue;
    taken.push_back(seed);
    std::copy(seed.begin(), seed.end(), &palette[3 * unused[next++]]);
  }
}

Palette6 refit(const Target& t, const Palette6& palette, std::span<const uint8_t> idx) {
  const auto segs = segments_of(t, idx, true);
  Palette6 out = palette;
  std::array<uint32_t, 256> used;
  move_to_means(t, out, segs, used);
  seed_unused(t, out, segs, used);
  return out;
}

}  // namespace authoring::fit

namespace authoring {

Palette6 refit_palette(const RgbImage& screen, const Palette6& palette, std::span<const uint8_t> indices,
                       ErrorMeasure measure) {
  return fit::refit(fit::Target(screen, measure, 1), palette, indices);
}

}  // namespace authoring
