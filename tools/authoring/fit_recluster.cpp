#include "authoring/fit_recluster.h"

#include <algorithm>
#include <limits>

namespace authoring::fit {
namespace {

// Each run takes the colour nearest its mean and the colours move to the
// means of their runs, in turn (k-means over the runs' means, weighted by
// their lengths), until no run changes colour or `iterations` are done.
void cluster_runs(const Target& t, Palette6& palette, std::vector<Segment>& segs, int iterations) {
  std::array<uint32_t, 256> used;
  for (int it = 0; it < iterations; ++it) {
    const Colours pal = colours_of(palette, t.space);
    Lanes lanes;
    for (size_t j = 0; j < pal.distinct.size(); ++j) lanes.set(static_cast<int>(j), pal.at[pal.distinct[j]]);
    std::array<float, 256> d;
    int changed = 0;
    for (Segment& s : segs) {
      lanes.distances(s.mean, d);
      // A run keeps its colour unless another is strictly nearer.
      const int j = Lanes::nearest(d);
      if (d[j] < dist2(s.mean, pal.at[s.index])) s.index = pal.distinct[j], ++changed;
    }
    move_to_means(t, palette, segs, used);
    seed_unused(t, palette, segs, used);
    if (it > 0 && changed == 0) break;
  }
}

// The error of the runs' means from their colours: what the palette adds to
// the runs' own spread.
double error_from_colours(const Target& t, const Palette6& palette, const std::vector<Segment>& segs) {
  const Colours c = colours_of(palette, t.space);
  double e = 0;
  for (const Segment& s : segs) e += s.n * dist2(s.mean, c.at[s.index]);
  return e;
}

// Lloyd's steps only move a colour about its own runs: one that serves few
// stays while another serves a wide spread. The colours whose runs lose
// least when sent to their next nearest colour are moved to split the
// colours whose runs lie furthest from them (two-means over those runs),
// when the split gains more than the move loses; the runs then settle in
// `iterations` steps, and the moves are kept only if the error falls.
void relocate(const Target& t, Palette6& palette, std::vector<Segment>& segs, int moves, int iterations) {
  const Colours pal = colours_of(palette, t.space);
  Lanes lanes;
  const int n = static_cast<int>(pal.distinct.size());
  for (int j = 0; j < n; ++j) lanes.set(j, pal.at[pal.distinct[j]]);
  std::array<double, 256> error{}, loss{};  // of each colour's runs: from it, and more from the next nearest
  std::vector<std::vector<int>> members(256);
  std::array<float, 256> d;
  for (size_t i = 0; i < segs.size(); ++i) {
    const Segment& s = segs[i];
    lanes.distances(s.mean, d);
    const float own = dist2(s.mean, pal.at[s.index]);
    float next = std::numeric_limits<float>::max();
    for (int j = 0; j < n; ++j)
      if (pal.distinct[j] != s.index && d[j] < next) next = d[j];
    error[s.index] += s.n * own;
    loss[s.index] += s.n * (next - own);
    members[s.index].push_back(static_cast<int>(i));
  }
  std::vector<int> cheap, wide;
  for (int i = 0; i < 256; ++i)
    if (!members[i].empty()) cheap.push_back(i), wide.push_back(i);
  std::sort(cheap.begin(), cheap.end(), [&](int a, int b) { return loss[a] != loss[b] ? loss[a] < loss[b] : a < b; });
  std::sort(wide.begin(), wide.end(), [&](int a, int b) { return error[a] != error[b] ? error[a] > error[b] : a < b; });
  std::array<bool, 256> touched{};
  Palette6 moved = palette;
  int done = 0;
  size_t next_cheap = 0;
  for (size_t w = 0; w < wide.size() && done < moves; ++w) {
    const int j = wide[w];
    if (touched[j]) continue;
    while (next_cheap < cheap.size() && (touched[cheap[next_cheap]] || cheap[next_cheap] == j)) ++next_cheap;
    if (next_cheap == cheap.size()) break;
    const int i = cheap[next_cheap];
    // Two-means over j's runs, from j's colour and its furthest run.
    const auto& runs = members[j];
    Vec3 a = pal.at[j], b = a;
    float furthest = -1;
    for (int k : runs)
      if (const float e = segs[k].n * dist2(segs[k].mean, a); e > furthest) furthest = e, b = segs[k].mean;
    std::array<double, 3> mean_a{}, mean_b{};
    bool split = false;
    for (int step = 0; step < 4; ++step) {
      std::array<double, 4> sum_a{}, sum_b{};
      for (int k : runs) {
        auto& sum = dist2(segs[k].mean, a) <= dist2(segs[k].mean, b) ? sum_a : sum_b;
        for (int c = 0; c < 3; ++c) sum[c] += segs[k].sum[c];
        sum[3] += segs[k].n;
      }
      if (sum_a[3] == 0 || sum_b[3] == 0) break;
      split = true;
      for (int c = 0; c < 3; ++c) mean_a[c] = sum_a[c] / sum_a[3], mean_b[c] = sum_b[c] / sum_b[3];
      a = t.space.map(static_cast<float>(mean_a[0]), static_cast<float>(mean_a[1]), static_cast<float>(mean_a[2]));
      b = t.space.map(static_cast<float>(mean_b[0]), static_cast<float>(mean_b[1]), static_cast<float>(mean_b[2]));
    }
    if (!split) continue;
    const auto dac_a = nearest_dac(t.space, mean_a), dac_b = nearest_dac(t.space, mean_b);
    const Vec3 shown_a = shown_at(t.space, dac_a.data()), shown_b = shown_at(t.space, dac_b.data());
    double after = 0;
    for (int k : runs) after += segs[k].n * std::min(dist2(segs[k].mean, shown_a), dist2(segs[k].mean, shown_b));
    if (error[j] - after <= loss[i]) continue;
    std::copy(dac_a.begin(), dac_a.end(), &moved[3 * j]);
    std::copy(dac_b.begin(), dac_b.end(), &moved[3 * i]);
    touched[i] = touched[j] = true;
    ++next_cheap;
    ++done;
  }
  if (!done) return;
  auto moved_segs = segs;
  cluster_runs(t, moved, moved_segs, iterations);
  if (error_from_colours(t, moved, moved_segs) < error_from_colours(t, palette, segs))
    palette = moved, segs = std::move(moved_segs);
}

}  // namespace

void recluster(const Target& t, Palette6& palette, std::vector<uint8_t>& idx, int iterations) {
  constexpr int kUnroundedSteps = 10;
  constexpr int kRelocations = 8;
  auto segs = segments_of(t, idx, false);
  auto free_segs = segs;
  std::vector<std::array<double, 3>> centres(256);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) centres[i][c] = dac_to_8bit(palette[3 * i + c]);
  cluster_runs(t, palette, segs, iterations);
  cluster_means(t, free_segs, centres, kUnroundedSteps);
  Palette6 freed = rounded(t.space, centres);
  cluster_runs(t, freed, free_segs, iterations);
  if (error_from_colours(t, freed, free_segs) < error_from_colours(t, palette, segs))
    palette = freed, segs = std::move(free_segs);
  relocate(t, palette, segs, kRelocations, iterations);
  for (const Segment& s : segs) std::fill_n(idx.begin() + s.start, s.n, s.index);
}

void cluster_means(const Target& t, const std::vector<Segment>& segs, std::vector<std::array<double, 3>>& centres,
                   int iterations) {
  const size_t k = centres.size();
  std::vector<uint16_t> owner(segs.size(), 0);
  std::array<float, 256> d;
  for (int it = 0; it < iterations; ++it) {
    Lanes lanes;
    for (size_t e = 0; e < k; ++e)
      lanes.set(static_cast<int>(e), t.space.map(static_cast<float>(centres[e][0]), static_cast<float>(centres[e][1]),
                                                 static_cast<float>(centres[e][2])));
    std::vector<std::array<double, 4>> sum(k, {0, 0, 0, 0});
    size_t changed = 0;
    for (size_t i = 0; i < segs.size(); ++i) {
      lanes.distances(segs[i].mean, d);
      const auto best = static_cast<uint16_t>(Lanes::nearest(d));
      changed += best != owner[i];
      owner[i] = best;
      for (int c = 0; c < 3; ++c) sum[best][c] += segs[i].sum[c];
      sum[best][3] += segs[i].n;
    }
    for (size_t e = 0; e < k; ++e)
      if (sum[e][3] > 0)
        for (int c = 0; c < 3; ++c) centres[e][c] = sum[e][c] / sum[e][3];
    if (it > 0 && changed == 0) break;
  }
}

}  // namespace authoring::fit

namespace authoring {

Palette6 recluster_palette(const RgbImage& screen, const Palette6& palette, std::vector<uint8_t>& indices,
                           ErrorMeasure measure) {
  Palette6 out = palette;
  fit::recluster(fit::Target(screen, measure, 1), out, indices, fit::kReclusterSteps);
  return out;
}

}  // namespace authoring
