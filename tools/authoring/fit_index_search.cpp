#include "authoring/fit_index_search.h"

#include <algorithm>
#include <array>
#include <limits>

namespace authoring::fit {
namespace {

// What a pixel's state says about the packet it is in. A run packet costs
// two bytes for up to 128 equal pixels; a literal packet one byte, then one
// per pixel.
enum Kind : uint8_t {
  kLiteral,  // in a literal packet
  kRunHead,  // the first pixel of a run packet, which the next pixel must go on
  kRun,      // the second or later pixel of a run packet
};

struct State {
  uint8_t colour;
  Kind kind;
};

// The Viterbi search of one band (assign_band).
class BandSearch {
 public:
  BandSearch(const Target& t, const Colours& pal, const std::vector<uint8_t>& cand, int k, const Lambdas& lambdas,
             bool smooth)
      : t_(t), pal_(pal), cand_(cand), k_(k), lambdas_(lambdas), smooth_(smooth), carried_(std::max(2, k / 2)),
        width_(2 * k + carried_ + 1), slots_((smooth ? 1 : kBandRows) * kScreenWidth + 1), target_(kScreenWidth),
        wanted_(kScreenWidth), carry_(kScreenWidth, Vec3{}), prev_(width_), cur_(width_), extra_(width_),
        states_(static_cast<size_t>(slots_) * width_), count_(slots_), back_(static_cast<size_t>(slots_) * width_),
        order_(width_) {
    run_of_.fill(-1);
  }

  void run(int band, uint8_t* out) {
    const int first_row = band * kBandRows;
    // Slot 0 holds the band's entry state at cost 0; the pixel at slot s - 1
    // from the search's start is slot s.
    states_[0] = entry_;
    count_[0] = 1;
    prev_[0] = 0;
    int slot = 0;
    for (int y = first_row; y < first_row + kBandRows; ++y) {
      const size_t row = static_cast<size_t>(y) * kScreenWidth;
      lambda_ = y - first_row < lambdas_.split_row ? lambdas_.before : lambdas_.after;
      set_targets(row);
      for (int x = 0; x < kScreenWidth; ++x) step(row, x, slot++);
      if (smooth_) {
        // The next row's targets take this row's error, so its indices are
        // settled here, and the next row starts from its best end.
        trace_back(slot, row, out);
        carry_error(row, out);
        slot = 0;
      }
    }
    if (!smooth_) trace_back(slot, static_cast<size_t>(first_row) * kScreenWidth, out);
  }

 private:
  static constexpr float kCarry = 0.5f;  // the share of a row's error the next row takes

  // What each pixel of the row should look like: itself, or with --smooth
  // itself plus the error carried down from the row above.
  void set_targets(size_t row) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (!smooth_) {
        target_[x] = t_.px[row + x];
        continue;
      }
      const uint8_t* c = &t_.rgb.rgb[(row + x) * 3];
      for (int ch = 0; ch < 3; ++ch) wanted_[x][ch] = std::clamp(c[ch] + carry_[x][ch], 0.f, 255.f);
      target_[x] = t_.space.map(wanted_[x][0], wanted_[x][1], wanted_[x][2]);
    }
  }

  // The states of pixel x of the row, in slot `slot` + 1, from those of the
  // pixel before, in `slot`.
  void step(size_t row, int x, int slot) {
    const int np = count_[slot];
    const State* sp = &states_[static_cast<size_t>(slot) * width_];
    State* sc = &states_[static_cast<size_t>(slot + 1) * width_];
    uint8_t* bk = &back_[static_cast<size_t>(slot + 1) * width_];
    const uint8_t* cc = &cand_[(row + x) * k_];
    // The cheapest ends of a packet at the pixel before.
    int best_lit = -1, best_run = -1;
    for (int j = 0; j < np; ++j) {
      if (sp[j].kind == kLiteral && (best_lit < 0 || prev_[j] < prev_[best_lit])) best_lit = j;
      if (sp[j].kind == kRun && (best_run < 0 || prev_[j] < prev_[best_run])) best_run = j;
      if (sp[j].kind != kLiteral && (slot > 0 || entry_runs_on_)) {
        int& r = run_of_[sp[j].colour];
        if (r < 0 || prev_[j] < prev_[r]) r = j;
      }
    }
    // Another literal byte, or a new literal packet with its header.
    double lit_cost = std::numeric_limits<double>::max();
    int lit_from = 0;
    if (best_lit >= 0) lit_cost = prev_[best_lit] + lambda_, lit_from = best_lit;
    if (best_run >= 0 && prev_[best_run] + 2 * lambda_ < lit_cost)
      lit_cost = prev_[best_run] + 2 * lambda_, lit_from = best_run;
    // A new run packet: two bytes.
    int head_from = best_lit;
    if (head_from < 0 || (best_run >= 0 && prev_[best_run] < prev_[best_lit])) head_from = best_run;
    const double head_cost = prev_[head_from] + 2 * lambda_;
    // A literal pixel's colour binds nothing after it, so of the literal
    // states only the cheapest can be on the best path: slot 0 holds it.
    sc[0] = {cc[0], kLiteral}, cur_[0] = std::numeric_limits<double>::max(), bk[0] = static_cast<uint8_t>(lit_from);
    int n = 1;
    double best_end = std::numeric_limits<double>::max();
    for (int j = 0; j < k_; ++j) {
      const uint8_t c = cc[j];
      is_candidate_[c] = true;
      const double e = dist2(target_[x], pal_.at[c]);
      if (lit_cost + e < cur_[0]) sc[0].colour = c, cur_[0] = lit_cost + e;
      sc[n] = {c, kRunHead}, cur_[n] = head_cost + e, bk[n] = static_cast<uint8_t>(head_from), ++n;
      if (const int r = run_of_[c]; r >= 0) {
        sc[n] = {c, kRun}, cur_[n] = prev_[r] + e, bk[n] = static_cast<uint8_t>(r), ++n;
        best_end = std::min(best_end, cur_[n - 1]);
      }
    }
    best_end = std::min(best_end, cur_[0]);
    n = carry_other_runs(x, np, sp, sc, bk, n, best_end);
    for (int j = 0; j < k_; ++j) is_candidate_[cc[j]] = false;
    for (int j = 0; j < np; ++j) run_of_[sp[j].colour] = -1;
    count_[slot + 1] = n;
    std::swap(prev_, cur_);
  }

  // Runs in other colours go on while they may still win: one that costs
  // two bytes more than the cheapest end here never can, as a new run packet
  // in its colour would be as cheap. Returns the states of the pixel now.
  int carry_other_runs(int x, int np, const State* sp, State* sc, uint8_t* bk, int n, double best_end) {
    int live = 0;
    for (int j = 0; j < np; ++j) {
      const uint8_t c = sp[j].colour;
      if (is_candidate_[c] || run_of_[c] != j) continue;
      extra_[j] = prev_[j] + dist2(target_[x], pal_.at[c]);
      if (extra_[j] < best_end + 2 * lambda_) order_[live++] = j;
    }
    if (live > carried_)
      std::partial_sort(order_.begin(), order_.begin() + carried_, order_.begin() + live,
                        [&](int a, int b) { return extra_[a] < extra_[b]; });
    for (int j = 0; j < std::min(live, carried_); ++j)
      sc[n] = {sp[order_[j]].colour, kRun}, cur_[n] = extra_[order_[j]], bk[n] = static_cast<uint8_t>(order_[j]), ++n;
    return n;
  }

  // The search ends where a packet may end: not on a run's head. Its best
  // end is followed back through the `slots` pixels from `from`, and starts
  // whatever comes next.
  void trace_back(int slots, size_t from, uint8_t* out) {
    int j = -1;
    const State* last = &states_[static_cast<size_t>(slots) * width_];
    for (int i = 0; i < count_[slots]; ++i)
      if (last[i].kind != kRunHead && (j < 0 || prev_[i] < prev_[j])) j = i;
    entry_ = last[j];
    entry_runs_on_ = true;
    for (int s = slots; s >= 1; --s) {
      out[from + s - 1] = states_[static_cast<size_t>(s) * width_ + j].colour;
      j = back_[static_cast<size_t>(s) * width_ + j];
    }
  }

  void carry_error(size_t row, const uint8_t* out) {
    for (int x = 0; x < kScreenWidth; ++x)
      for (int ch = 0; ch < 3; ++ch) carry_[x][ch] = kCarry * (wanted_[x][ch] - pal_.rgb[out[row + x]][ch]);
  }

  const Target& t_;
  const Colours& pal_;
  const std::vector<uint8_t>& cand_;
  const int k_;
  const Lambdas lambdas_;
  double lambda_ = 0;  // the row's
  const bool smooth_;
  const int carried_;
  const int width_;
  const int slots_;  // a row's pixels and the entry, or with no smoothing the band's
  std::vector<Vec3> target_, wanted_, carry_;
  std::vector<double> prev_, cur_, extra_;
  std::vector<State> states_;
  std::vector<int> count_;
  std::vector<uint8_t> back_;
  std::vector<int> order_;
  std::array<int, 256> run_of_;  // the cheapest run state of a colour at the pixel before, or -1
  std::array<bool, 256> is_candidate_{};
  // The stream starts as if after a run: the first packet has its header.
  State entry_{0, kRun};
  bool entry_runs_on_ = false;  // whether the entry's run may go on
};

}  // namespace

void assign_band(const Target& t, const Colours& pal, const std::vector<uint8_t>& cand, int k,
                 const Lambdas& lambdas, bool smooth, int band, uint8_t* out) {
  BandSearch(t, pal, cand, k, lambdas, smooth).run(band, out);
}

}  // namespace authoring::fit
