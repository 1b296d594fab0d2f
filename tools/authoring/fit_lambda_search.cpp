#include "authoring/fit_lambda_search.h"

#include <algorithm>
#include <cmath>

#include "authoring/fit_candidates.h"
#include "authoring/packbits_encoder.h"
#include "format/packbits.h"

namespace authoring::fit {

double measured_error(const Target& t, const Colours& pal, std::span<const uint8_t> idx) {
  double e = 0;
  for (int p = 0; p < kPixels; ++p) e += dist2(t.px[p], pal.at[idx[p]]);
  return e;
}

LambdaSearch::LambdaSearch(const Target& t, const Palette6& palette, const FitOptions& o)
    : t_(t), o_(o), pal_(colours_of(palette, t.space)) {
  k_ = std::clamp(o.candidates, 1, std::min<int>(64, static_cast<int>(pal_.distinct.size())));
  cand_ = nearest_candidates(t, pal_, k_);
}

Trial LambdaSearch::trial_at(const Lambdas& lambdas) const {
  Trial t;
  t.lambda = lambdas.after;
  t.indices.resize(kPixels);
  for_each_band(t_.threads, [&](int band) {
    assign_band(t_, pal_, cand_, k_, lambdas, o_.smooth, band, t.indices.data());
  });
  t.bytes = format::palette_bytes + packbits_size(t.indices);
  t.error = measured_error(t_, pal_, t.indices);
  return t;
}

std::optional<Trial> LambdaSearch::run(double warm, double below) {
  double lo = 0, hi = 64;
  if (warm > 0) {
    constexpr double kStep = 1.3;
    if (attempt(warm)) {
      if (full() || warm <= kLeast) return best_;
      hi = warm;
      for (int steps = 0;; ++steps) {
        lo = steps == 0 && below < hi && below > hi / kStep ? below : hi / kStep;
        if (steps == 3) {
          // Far below where it began and still fitting: every pixel may
          // well take its nearest colour, with the fewest bytes that
          // allows (lambda 0 itself breaks ties at random).
          if (attempt(0) || attempt(kLeast)) return best_;
          lo = kLeast;
          break;
        }
        if (!attempt(lo)) break;
        if (full()) return best_;
        hi = lo;
      }
    } else {
      lo = warm;
      hi = warm * kStep;
      while (!attempt(hi)) {
        lo = hi;
        hi *= kStep;
        if (hi > 1e12) return best_;
      }
    }
  } else {
    if (attempt(0)) return best_;
    while (!attempt(hi)) {
      lo = hi;
      hi *= 4;
      if (hi > 1e12) return best_;  // only a far smaller file than any stream allows
    }
  }
  size_t lo_bytes = lo == 0 ? 0 : bytes_at(lo), hi_bytes = bytes_at(hi);
  int same_end = 0;  // tries in a row that moved the same end
  bool last_fit = false;
  for (int i = 0; i < 14 && !full(); ++i) {
    // The size falls about linearly in log lambda near the budget, so the
    // next try is where the line through the two ends meets it; kept off
    // the ends, and halving the bracket when the same end moved twice, so
    // that a bend or a leap in the curve cannot stall the search.
    double mid = hi / 4;
    if (lo > 0) {
      double f = 0.5;
      if (lo_bytes > hi_bytes && same_end < 2)
        f = std::clamp(static_cast<double>(lo_bytes - o_.budget) / static_cast<double>(lo_bytes - hi_bytes), 0.15, 0.85);
      mid = lo * std::pow(hi / lo, f);
    }
    const bool fit = attempt(mid);
    same_end = i > 0 && fit == last_fit ? same_end + 1 : 1;
    last_fit = fit;
    if (fit) hi = mid, hi_bytes = bytes_at(mid);
    else lo = mid, lo_bytes = bytes_at(mid);
    if (hi - lo < 5e-3 * hi) break;
  }
  if (lo > 0) fill(lo, hi);
  below_ = lo;
  return best_;
}

bool LambdaSearch::attempt(const Lambdas& lambdas) {
  const double lambda = lambdas.after;
  Trial t = trial_at(lambdas);
  tried_.emplace_back(lambda, t.bytes);
  const bool fits = t.bytes <= o_.budget;
  if (fits && (!best_ || t.error < best_->error)) best_ = std::move(t);
  return fits;
}

// Where the size leaps between two lambdas too close to part (a change
// that carries on from row to row), the first rows of each band take the
// lower one and the rest the higher; the split is bisected for the most
// rows that still fit.
void LambdaSearch::fill(double lo, double hi) {
  int fits = 0, over = kBandRows;
  while (over - fits > 1 && !full()) {
    const int mid = (fits + over) / 2;
    if (attempt(Lambdas{hi, lo, mid})) fits = mid;
    else over = mid;
  }
}

// The file's size at a lambda tried last.
size_t LambdaSearch::bytes_at(double lambda) const {
  for (auto it = tried_.rbegin(); it != tried_.rend(); ++it)
    if (it->first == lambda) return it->second;
  return 0;
}

}  // namespace authoring::fit
