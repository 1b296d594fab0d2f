#include "authoring/fit_candidates.h"

namespace authoring::fit {

// Neighbouring pixels mostly share their nearest colours, so each pixel's
// search starts from those of the pixel before: the k-th distance among them
// is a bound that most colours fail at once, and the list comes out the same
// as from a search from nothing.
std::vector<uint8_t> nearest_candidates(const Target& t, const Colours& pal, int k) {
  std::vector<uint8_t> cand(static_cast<size_t>(kPixels) * k);
  const int n = static_cast<int>(pal.distinct.size());
  Lanes lanes;
  for (int j = 0; j < n; ++j) lanes.set(j, pal.at[pal.distinct[j]]);
  for_each_band(t.threads, [&](int band) {
    struct Near {
      float d;
      int j;  // the colour's place in `distinct`
      bool operator<(const Near& o) const { return d < o.d || (d == o.d && j < o.j); }
    };
    std::array<float, 256> d;
    std::vector<Near> best(k);
    std::vector<int> before(k);  // the pixel before's colours, by place
    std::array<bool, 256> seeded{};
    // Puts `c` in its place in the sorted list of the m best so far.
    auto insert = [&](const Near& c, int& m) {
      int i = m < k ? m++ : k - 1;
      while (i > 0 && c < best[i - 1]) best[i] = best[i - 1], --i;
      best[i] = c;
    };
    const int first = band * kBandRows * kScreenWidth;
    for (int p = first; p < (band + 1) * kBandRows * kScreenWidth; ++p) {
      lanes.distances(t.px[p], d);
      int m = 0;
      if (p > first)
        for (int j : before) insert({d[j], j}, m), seeded[j] = true;
      for (int j = 0; j < n; ++j) {
        const Near c{d[j], j};
        if (m == k && !(c < best[k - 1])) continue;
        if (!seeded[j]) insert(c, m);
      }
      for (int j = 0; j < k; ++j) {
        seeded[before[j]] = false;
        before[j] = best[j].j;
        cand[static_cast<size_t>(p) * k + j] = pal.distinct[best[j].j];
      }
    }
  });
  return cand;
}

}  // namespace authoring::fit
