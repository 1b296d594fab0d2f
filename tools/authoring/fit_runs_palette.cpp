#include "authoring/fit_runs_palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "authoring/fit_palette_refit.h"
#include "authoring/fit_recluster.h"
#include "format/packbits.h"

namespace authoring::fit {
namespace {

// The runs each band falls into when every run may have a colour of its own
// (its mean): the cut into runs of 1 to 128 pixels with the least squared
// error + lambda x 2 bytes a run, a shortest path over prefix lengths.
std::vector<Segment> free_runs(const Target& t, double lambda) {
  constexpr int kBandPixels = kBandRows * kScreenWidth;
  constexpr int kLongest = 128;
  std::array<std::vector<Segment>, kBands> bands;
  for_each_band(t.threads, [&](int band) {
    const int first = band * kBandPixels;
    // Prefix sums of the pixels and of their squared lengths, in the
    // measure's space.
    std::vector<std::array<double, 3>> sum(kBandPixels + 1);
    std::vector<double> sq(kBandPixels + 1);
    for (int i = 0; i < kBandPixels; ++i) {
      const Vec3& v = t.px[first + i];
      for (int c = 0; c < 3; ++c) sum[i + 1][c] = sum[i][c] + v[c];
      sq[i + 1] = sq[i] + double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2];
    }
    std::vector<double> cost(kBandPixels + 1, std::numeric_limits<double>::max());
    std::vector<int> from(kBandPixels + 1, 0);
    cost[0] = 0;
    for (int end = 1; end <= kBandPixels; ++end) {
      for (int n = 1; n <= std::min(kLongest, end); ++n) {
        const int begin = end - n;
        const double s0 = sum[end][0] - sum[begin][0], s1 = sum[end][1] - sum[begin][1],
                     s2 = sum[end][2] - sum[begin][2];
        const double spread = sq[end] - sq[begin] - (s0 * s0 + s1 * s1 + s2 * s2) / n;
        // A longer run only spreads more, and no cut costs less than nothing.
        if (spread + 2 * lambda >= cost[end]) break;
        const double c = cost[begin] + spread + 2 * lambda;
        if (c < cost[end]) cost[end] = c, from[end] = begin;
      }
    }
    std::vector<Segment>& segs = bands[band];
    for (int end = kBandPixels; end > 0; end = from[end])
      segs.push_back(segment_at(t, first + from[end], end - from[end], 0));
    std::reverse(segs.begin(), segs.end());
  });
  std::vector<Segment> all = std::move(bands[0]);
  for (int b = 1; b < kBands; ++b) all.insert(all.end(), bands[b].begin(), bands[b].end());
  return all;
}

}  // namespace

// The seeds are drawn as k-means++ draws them, each run by its length times
// its distance from the seeds so far, from a fixed sequence.
Palette6 palette_for_runs(const Target& t, size_t budget, double& cut_lambda) {
  // About as many runs as the index choice's stream ends with pieces (runs
  // and literal stretches): the budget's bytes in runs of two bytes, and
  // three tenths more.
  const size_t want = budget > format::palette_bytes ? (budget - format::palette_bytes) * 13 / 20 : 1;
  // The number of runs falls about as a power of lambda, so each try is
  // where the line through the two ends (log runs over log lambda) meets
  // the runs wanted; the ends start as one pixel a run and 128.
  double lo = 1, hi = 1e6;
  double lo_runs = kPixels, hi_runs = kPixels / 128.0;
  std::vector<Segment> segs;
  for (int i = 0; i < 14; ++i) {
    const double f = std::clamp(std::log(lo_runs / want) / std::log(lo_runs / hi_runs), 0.1, 0.9);
    const double mid = lo * std::pow(hi / lo, f);
    auto cut = free_runs(t, mid);
    const double runs = static_cast<double>(cut.size());
    if (cut.size() > want) lo = mid, lo_runs = runs;
    else hi = mid, hi_runs = std::max(1.0, runs), segs = std::move(cut);
    // Within a hundredth of the runs wanted is as good as exact.
    if (runs <= static_cast<double>(want) && runs >= 0.99 * static_cast<double>(want)) break;
  }
  if (segs.empty()) segs = free_runs(t, hi);
  cut_lambda = hi;

  uint64_t draw = 0x9e3779b97f4a7c15u;  // xorshift64*: the same seeds on every system
  auto next_unit = [&draw] {
    draw ^= draw >> 12, draw ^= draw << 25, draw ^= draw >> 27;
    return static_cast<double>((draw * 0x2545f4914f6cdd1du) >> 11) / 9007199254740992.0;
  };
  // Each run's squared distance from the nearest seed so far; before the
  // first, runs are drawn by their lengths alone.
  std::vector<double> reach(segs.size(), 1.0);
  std::vector<std::array<double, 3>> centres;
  while (centres.size() < 256) {
    double total = 0;
    for (size_t i = 0; i < segs.size(); ++i) total += segs[i].n * reach[i];
    if (!(total > 0)) break;  // every run lies on a seed already
    double at = next_unit() * total;
    size_t pick = 0;
    while (pick + 1 < segs.size() && (at -= segs[pick].n * reach[pick]) >= 0) ++pick;
    centres.push_back(mean_of(segs[pick]));
    const Vec3 seed = segs[pick].mean;
    for (size_t i = 0; i < segs.size(); ++i) {
      const double d = dist2(segs[i].mean, seed);
      reach[i] = centres.size() == 1 ? d : std::min(reach[i], d);
    }
  }
  cluster_means(t, segs, centres, 20);
  return rounded(t.space, centres);
}

}  // namespace authoring::fit
