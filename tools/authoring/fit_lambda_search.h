// Inside the fitter, the search for the price of a byte: the index choice
// run at one lambda after another until its file fits the budget with the
// least error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "authoring/fit_index_search.h"
#include "authoring/fit_space.h"

namespace authoring::fit {

// One index choice and what it costs.
struct Trial {
  std::vector<uint8_t> indices;
  size_t bytes = 0;
  double error = 0;  // in the measure's space
  double lambda = 0;
};

// The error of the indices in the measure's space.
double measured_error(const Target& t, const Colours& pal, std::span<const uint8_t> idx);

// Bisects lambda (on a log scale) for the least error whose file fits; the
// size that decides is the real encoder's.
class LambdaSearch {
 public:
  // So small a lambda that it only breaks ties between equal errors, for
  // the fewer bytes.
  static constexpr double kLeast = 1e-3;

  LambdaSearch(const Target& t, const Palette6& palette, const FitOptions& o);

  // The indices at exactly this lambda, whether they fit or not.
  Trial trial_at(double lambda) const { return trial_at(Lambdas{lambda, lambda, 0}); }
  Trial trial_at(const Lambdas& lambdas) const;

  // `warm`, the lambda of the round before, brackets the search closely;
  // 0 searches from scratch. The search ends as soon as a file fits within
  // a thousandth of the budget: the bytes left then are worth less than the
  // time to find them.
  // `below`, when known, is the round before's highest lambda that did not
  // fit, tried first: where the size leaps, the two bracket it at once.
  std::optional<Trial> run(double warm, double below = 0);

  // The highest lambda that was tried and did not fit, when the search
  // ended on a bracket; 0 otherwise.
  double below() const { return below_; }

 private:
  bool attempt(double lambda) { return attempt(Lambdas{lambda, lambda, 0}); }
  bool attempt(const Lambdas& lambdas);
  void fill(double lo, double hi);
  size_t bytes_at(double lambda) const;
  bool full() const { return best_ && o_.budget - best_->bytes <= o_.budget / 1000; }

  const Target& t_;
  const FitOptions& o_;
  Colours pal_;
  int k_ = 1;
  std::vector<uint8_t> cand_;
  std::optional<Trial> best_;
  double below_ = 0;
  std::vector<std::pair<double, size_t>> tried_;  // lambda and size, in the order tried
};

}  // namespace authoring::fit
