#include "authoring/picture_fit.h"

#include <libimagequant.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "authoring/packbits_encoder.h"
#include "picture/packbits.h"

namespace authoring {
namespace {

constexpr int kPixels = kScreenWidth * kScreenHeight;

// One axis of a resampling: box average when shrinking, linear when growing.
struct Tap {
  int index;
  float weight;
};

std::vector<std::vector<Tap>> axis_taps(double src_start, double src_len, int src_size, int out_size) {
  std::vector<std::vector<Tap>> taps(out_size);
  const double scale = src_len / out_size;
  for (int i = 0; i < out_size; ++i) {
    auto& t = taps[i];
    if (scale > 1.0) {
      const double a = src_start + i * scale, b = a + scale;
      double total = 0;
      for (int s = static_cast<int>(std::floor(a)); s < static_cast<int>(std::ceil(b)); ++s) {
        const double w = std::min<double>(b, s + 1) - std::max<double>(a, s);
        if (w <= 0) continue;
        t.push_back({std::clamp(s, 0, src_size - 1), static_cast<float>(w)});
        total += w;
      }
      for (auto& tap : t) tap.weight = static_cast<float>(tap.weight / total);
    } else {
      const double x = src_start + (i + 0.5) * scale - 0.5;
      const int x0 = static_cast<int>(std::floor(x));
      const double f = x - x0;
      t.push_back({std::clamp(x0, 0, src_size - 1), static_cast<float>(1 - f)});
      t.push_back({std::clamp(x0 + 1, 0, src_size - 1), static_cast<float>(f)});
    }
  }
  return taps;
}

// Resamples the source rectangle into a w x h block of `out` at (ox, oy).
void resample_into(const RgbImage& in, double sx, double sy, double sw, double sh, RgbImage& out, int ox,
                   int oy, int w, int h) {
  const auto xt = axis_taps(sx, sw, in.width, w);
  const auto yt = axis_taps(sy, sh, in.height, h);
  std::vector<float> rows(static_cast<size_t>(in.height) * w * 3, 0.f);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < w; ++x)
      for (const Tap& t : xt[x])
        for (int c = 0; c < 3; ++c)
          rows[(static_cast<size_t>(y) * w + x) * 3 + c] +=
              t.weight * in.rgb[(static_cast<size_t>(y) * in.width + t.index) * 3 + c];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        float v = 0;
        for (const Tap& t : yt[y]) v += t.weight * rows[(static_cast<size_t>(t.index) * w + x) * 3 + c];
        out.rgb[(static_cast<size_t>(oy + y) * out.width + ox + x) * 3 + c] =
            static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      }
}

int sq(int v) { return v * v; }

// The rows are worked on in two fixed bands, one per core. The bands are the
// same whatever the number of threads, and so is the result.
constexpr int kBands = 2;
constexpr int kBandRows = kScreenHeight / kBands;

template <class F>
void for_each_band(int threads, const F& f) {
  if (threads < 2) {
    for (int b = 0; b < kBands; ++b) f(b);
    return;
  }
  std::thread other([&] { f(1); });
  f(0);
  other.join();
}

using Vec3 = std::array<float, 3>;

float dist2(const Vec3& a, const Vec3& b) {
  const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

// A linear map from RGB into the space whose squared distances the fitter
// minimises. A mean maps to the mean of the mapped values, so the best
// colour for a set of pixels is still their mean.
struct Space {
  std::array<float, 9> m;
  Vec3 map(float r, float g, float b) const {
    return {m[0] * r + m[1] * g + m[2] * b, m[3] * r + m[4] * g + m[5] * b, m[6] * r + m[7] * g + m[8] * b};
  }
};

Space space_of(ErrorMeasure measure) {
  if (measure == ErrorMeasure::Rgb) return {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  // Luma (BT.601) scaled so that a grey error costs what it costs in RGB,
  // and the two colour differences at half that weight.
  constexpr float kLuma = 1.7320508f, kChroma = 0.70710678f;
  return {{0.299f * kLuma, 0.587f * kLuma, 0.114f * kLuma, -0.168736f * kChroma, -0.331264f * kChroma,
           0.5f * kChroma, 0.5f * kChroma, -0.418688f * kChroma, -0.081312f * kChroma}};
}

// The picture in the measure's space.
struct Target {
  Target(const RgbImage& img, ErrorMeasure measure, int threads)
      : rgb(img), space(space_of(measure)), threads(threads), px(kPixels) {
    for (int p = 0; p < kPixels; ++p) {
      const uint8_t* c = &img.rgb[static_cast<size_t>(p) * 3];
      px[p] = space.map(c[0], c[1], c[2]);
    }
  }
  const RgbImage& rgb;
  Space space;
  int threads;
  std::vector<Vec3> px;
};

// A palette's colours as shown, in RGB and in the measure's space.
struct Colours {
  std::array<Vec3, 256> rgb;
  std::array<Vec3, 256> at;
  std::vector<uint8_t> distinct;  // the first entry of each different colour
};

Colours colours_of(const Palette6& p, const Space& s) {
  Colours c;
  std::vector<uint32_t> seen;
  for (int i = 0; i < 256; ++i) {
    const uint8_t r = dac_to_8bit(p[3 * i]), g = dac_to_8bit(p[3 * i + 1]), b = dac_to_8bit(p[3 * i + 2]);
    c.rgb[i] = {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b)};
    c.at[i] = s.map(r, g, b);
    const uint32_t key = (p[3 * i] << 12) | (p[3 * i + 1] << 6) | p[3 * i + 2];
    if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
      seen.push_back(key);
      c.distinct.push_back(static_cast<uint8_t>(i));
    }
  }
  return c;
}

// Up to 256 colours laid out channel by channel in all 256 lanes, so that
// the distances from one point to all of them vectorise; lanes past the
// colours lie out of reach.
struct Lanes {
  std::array<std::array<float, 256>, 3> at;
  Lanes() {
    for (auto& channel : at) channel.fill(1e9f);
  }
  void set(int j, const Vec3& c) {
    for (int ch = 0; ch < 3; ++ch) at[ch][j] = c[ch];
  }
  void distances(const Vec3& p, std::array<float, 256>& d) const {
    // Unaliased, so that the compiler needs no check before it vectorises.
    const float *__restrict r = at[0].data(), *__restrict g = at[1].data(), *__restrict b = at[2].data();
    float* __restrict out = d.data();
    const float pr = p[0], pg = p[1], pb = p[2];
    for (int j = 0; j < 256; ++j) {
      const float d0 = pr - r[j], d1 = pg - g[j], d2 = pb - b[j];
      out[j] = d0 * d0 + d1 * d1 + d2 * d2;
    }
  }
  // The first lane nearest the point whose distances `d` holds.
  static int nearest(const std::array<float, 256>& d) {
    // Eight running minima side by side, which vectorise, then the first
    // lane that equals their least.
    std::array<float, 8> least;
    std::copy_n(d.begin(), 8, least.begin());
    for (int j = 8; j < 256; j += 8)
      for (int l = 0; l < 8; ++l) least[l] = d[j + l] < least[l] ? d[j + l] : least[l];
    const float m = *std::min_element(least.begin(), least.end());
    int j = 0;
    while (d[j] != m) ++j;
    return j;
  }
};

// The k nearest different palette colours of every pixel, nearest first
// (equally near ones by entry). Neighbouring pixels mostly share their
// nearest colours, so each pixel's search starts from those of the pixel
// before: the k-th distance among them is a bound that most colours fail at
// once, and the list comes out the same as from a search from nothing.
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

// The price of a byte in the index choice: `after`, but `before` in the
// first `split_row` rows of each band.
struct Lambdas {
  double after = 0;
  double before = 0;
  int split_row = 0;
};

// Over one band, the indices and packets that minimise error + lambda x
// bytes, exact over each pixel's states: a literal, the head of a run and
// the run going on for each of its nearest colours, plus the runs of the
// pixel before in colours that are not among them, so that a run can go on
// through pixels whose nearest colours it is not among. Packet size limits
// are left to the encoder. The stream runs across row ends, and so does the
// search: a row's end is chosen with the next row in view (where one row
// ends in a run and the next starts with literals, a literal end may save
// the next packet's header). With --smooth each row is settled before the
// next, whose targets take its error.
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

void assign_band(const Target& t, const Colours& pal, const std::vector<uint8_t>& cand, int k,
                 const Lambdas& lambdas, bool smooth, int band, uint8_t* out) {
  BandSearch(t, pal, cand, k, lambdas, smooth).run(band, out);
}

// The error of the indices in the measure's space.
double measured_error(const Target& t, const Colours& pal, std::span<const uint8_t> idx) {
  double e = 0;
  for (int p = 0; p < kPixels; ++p) e += dist2(t.px[p], pal.at[idx[p]]);
  return e;
}

double rgb_psnr(const Target& t, const Palette6& palette, std::span<const uint8_t> idx) {
  const Colours pal = colours_of(palette, space_of(ErrorMeasure::Rgb));
  double e = 0;
  for (int p = 0; p < kPixels; ++p) {
    const uint8_t* px = &t.rgb.rgb[static_cast<size_t>(p) * 3];
    const Vec3& c = pal.rgb[idx[p]];
    e += sq(px[0] - static_cast<int>(c[0])) + sq(px[1] - static_cast<int>(c[1])) + sq(px[2] - static_cast<int>(c[2]));
  }
  const double mse = e / (3.0 * kPixels);
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The 6-bit colour whose shown colour lies nearest `mean` (RGB) in the
// measure's space: the per-channel rounding or one of its neighbours.
std::array<uint8_t, 3> nearest_dac(const Space& s, const std::array<double, 3>& mean) {
  std::array<int, 3> base;
  for (int c = 0; c < 3; ++c) base[c] = to_dac(static_cast<uint8_t>(std::clamp(std::lround(mean[c]), 0L, 255L)));
  const Vec3 want = s.map(static_cast<float>(mean[0]), static_cast<float>(mean[1]), static_cast<float>(mean[2]));
  std::array<uint8_t, 3> best{};
  float best_d = std::numeric_limits<float>::max();
  for (int dr = -1; dr <= 1; ++dr)
    for (int dg = -1; dg <= 1; ++dg)
      for (int db = -1; db <= 1; ++db) {
        const int v[3] = {base[0] + dr, base[1] + dg, base[2] + db};
        if (std::min({v[0], v[1], v[2]}) < 0 || std::max({v[0], v[1], v[2]}) > 63) continue;
        const float d = dist2(want, s.map(dac_to_8bit(static_cast<uint8_t>(v[0])), dac_to_8bit(static_cast<uint8_t>(v[1])),
                                          dac_to_8bit(static_cast<uint8_t>(v[2]))));
        if (d < best_d) best_d = d, best = {static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2])};
      }
  return best;
}

// Up to 256 colours (RGB, unrounded) as palette entries, each the 6-bit
// colour nearest it; entries past them stay black.
Palette6 rounded(const Space& s, const std::vector<std::array<double, 3>>& centres) {
  Palette6 p{};
  for (size_t e = 0; e < centres.size() && e < 256; ++e) {
    const auto c = nearest_dac(s, centres[e]);
    std::copy(c.begin(), c.end(), &p[3 * e]);
  }
  return p;
}

Vec3 shown_at(const Space& s, const uint8_t* c6) {
  return s.map(dac_to_8bit(c6[0]), dac_to_8bit(c6[1]), dac_to_8bit(c6[2]));
}

// A maximal run of equal indices in the stream.
struct Segment {
  int start = 0, n = 0;
  std::array<double, 3> sum{};  // RGB sums
  Vec3 mean{};                  // in the measure's space
  uint8_t index = 0;
};

// The `n` pixels from `start`, summed in RGB and their mean in the measure's
// space.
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

std::array<double, 3> mean_of(const Segment& s) { return {s.sum[0] / s.n, s.sum[1] / s.n, s.sum[2] / s.n}; }

// Each used colour moves to the mean of its pixels when the 6-bit colour
// nearest that mean lowers its error: a colour's error over its pixels is
// their spread plus n times its distance from their mean.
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

void cluster_means(const Target& t, const std::vector<Segment>& segs, std::vector<std::array<double, 3>>& centres,
                   int iterations);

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

// The steps of each clustering of the runs with their extents held.
constexpr int kReclusterSteps = 6;

// With the runs of the index choice held, the runs and the colours are
// clustered again, in two ways, and the better kept: from the palette as it
// is, rounded to the DAC's 6 bits at every step; and from where Lloyd's
// steps take the colours unrounded, rounded once at the end (rounded at
// every step a colour stops short of where its runs pull it). Then a few
// colours that serve little are moved to split ones that serve a wide
// spread. The packets that encoded the old stream still encode the new one,
// so the file can only shrink, and the error can only fall.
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

// Lloyd's k-means over the runs' means, weighted by their lengths, the
// centres (RGB) left unrounded until the end: rounded to the DAC's 6 bits at
// every step they stop short of where their runs pull them.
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

// A palette made for the runs of the picture rather than for its pixels:
// the free runs of a cut about as fine as the budget allows (lambda
// searched over the whole range), clustered into 256 colours. `cut_lambda`
// is the lambda of that cut, where the index choice's own search begins.
// The seeds are drawn as k-means++ draws them, each run by its length times
// its distance from the seeds so far, from a fixed sequence.
Palette6 palette_for_runs(const Target& t, size_t budget, double& cut_lambda) {
  // About as many runs as the index choice's stream ends with pieces (runs
  // and literal stretches): the budget's bytes in runs of two bytes, and
  // three tenths more.
  const size_t want = budget > picture_palette_bytes ? (budget - picture_palette_bytes) * 13 / 20 : 1;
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

struct Trial {
  std::vector<uint8_t> indices;
  size_t bytes = 0;
  double error = 0;  // in the measure's space
  double lambda = 0;
};

// Bisects lambda (on a log scale) for the least error whose file fits; the
// size that decides is the real encoder's.
class LambdaSearch {
 public:
  // So small a lambda that it only breaks ties between equal errors, for
  // the fewer bytes.
  static constexpr double kLeast = 1e-3;

  LambdaSearch(const Target& t, const Palette6& palette, const FitOptions& o)
      : t_(t), o_(o), pal_(colours_of(palette, t.space)) {
    k_ = std::clamp(o.candidates, 1, std::min<int>(64, static_cast<int>(pal_.distinct.size())));
    cand_ = nearest_candidates(t, pal_, k_);
  }

  // The indices at exactly this lambda, whether they fit or not.
  Trial trial_at(double lambda) const { return trial_at(Lambdas{lambda, lambda, 0}); }

  Trial trial_at(const Lambdas& lambdas) const {
    Trial t;
    t.lambda = lambdas.after;
    t.indices.resize(kPixels);
    for_each_band(t_.threads, [&](int band) {
      assign_band(t_, pal_, cand_, k_, lambdas, o_.smooth, band, t.indices.data());
    });
    t.bytes = picture_palette_bytes + packbits_size(t.indices);
    t.error = measured_error(t_, pal_, t.indices);
    return t;
  }

  // `warm`, the lambda of the round before, brackets the search closely;
  // 0 searches from scratch. The search ends as soon as a file fits within
  // a thousandth of the budget: the bytes left then are worth less than the
  // time to find them.
  // `below`, when known, is the round before's highest lambda that did not
  // fit, tried first: where the size leaps, the two bracket it at once.
  std::optional<Trial> run(double warm, double below = 0) {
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

  // The highest lambda that was tried and did not fit, when the search
  // ended on a bracket; 0 otherwise.
  double below() const { return below_; }

 private:
  bool attempt(double lambda) { return attempt(Lambdas{lambda, lambda, 0}); }

  bool attempt(const Lambdas& lambdas) {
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
  void fill(double lo, double hi) {
    int fits = 0, over = kBandRows;
    while (over - fits > 1 && !full()) {
      const int mid = (fits + over) / 2;
      if (attempt(Lambdas{hi, lo, mid})) fits = mid;
      else over = mid;
    }
  }

  // The file's size at a lambda tried last.
  size_t bytes_at(double lambda) const {
    for (auto it = tried_.rbegin(); it != tried_.rend(); ++it)
      if (it->first == lambda) return it->second;
    return 0;
  }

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

struct Outcome {
  std::vector<uint8_t> indices;
  Palette6 palette{};
  double error = 0;  // in the measure's space
  double lambda = 0;
};

// Alternates the index choice and the palette refit from one starting
// palette while the error at the budget keeps falling. `first` is the first
// round's index choice when it is known already; `warm` its lambda.
std::optional<Outcome> fit_from(const Target& t, Palette6 palette, const FitOptions& o, int start,
                                std::optional<Trial> first, double warm, double below,
                                std::vector<FitRound>& rounds) {
  constexpr double kMinGain = 2e-3;  // a round must cut the error by this share to go on
  std::optional<Outcome> best;
  for (int round = 0; round < std::max(1, o.max_rounds); ++round) {
    std::optional<Trial> trial;
    if (round == 0 && first) {
      trial = std::move(first);
    } else {
      LambdaSearch search(t, palette, o);
      trial = search.run(warm, below);
      below = search.below();
    }
    if (!trial) break;
    Palette6 refitted = refit(t, palette, trial->indices);
    recluster(t, refitted, trial->indices, kReclusterSteps);
    trial->bytes = picture_palette_bytes + packbits_size(trial->indices);
    const double error = measured_error(t, colours_of(refitted, t.space), trial->indices);
    FitRound r;
    r.start = start;
    r.round = round;
    r.lambda = trial->lambda;
    r.bytes = trial->bytes;
    r.psnr_db = rgb_psnr(t, refitted, trial->indices);
    if (o.keep_rounds) r.palette = refitted, r.indices = trial->indices;
    rounds.push_back(std::move(r));
    const bool going_on = !best || error < best->error * (1 - kMinGain);
    if (!best || error < best->error) best = Outcome{std::move(trial->indices), refitted, error, trial->lambda};
    if (!going_on) break;
    palette = refitted;
    warm = trial->lambda;
  }
  return best;
}

// The starting palettes libimagequant offers, in the order taken: at its
// own default speed (the one weighed by default: made for the pixels, it
// only wins where the runs' palette does badly, and its slowest speed costs
// twice the time for a palette a tenth of a percent better), at its slowest,
// and faster with half the colours and a quarter, which leaves entries for
// the refit to seed where the runs need them.
struct Start {
  int colours;
  int speed;
};
constexpr std::array<Start, 4> kStarts = {{{256, 4}, {256, 1}, {128, 3}, {64, 3}}};

// Searches lambda from the first palette to be weighed, then weighs the
// others at that lambda (error + lambda x bytes, which is what the index
// choice minimises) and goes on with the best alone: a full search for each
// would double the time for a few hundredths of a dB. With `for_runs`, a
// palette made for the runs comes after the others in `starts`, but is
// searched first: it wins the weighing on photographs, and its cut into
// runs tells where lambda lies, so its search starts close.
std::optional<Outcome> fit_best_start(const Target& t, std::vector<Palette6> starts, bool for_runs,
                                      const FitOptions& o, int& winner, std::vector<FitRound>& rounds) {
  int searched = 0;
  double warm = 0;
  if (for_runs) {
    starts.push_back(palette_for_runs(t, o.budget, warm));
    searched = static_cast<int>(starts.size()) - 1;
  }
  LambdaSearch search(t, starts[searched], o);
  auto first = search.run(warm);
  if (!first) return std::nullopt;
  const double lambda = first->lambda;
  winner = searched;
  double best_cost = first->error + lambda * static_cast<double>(first->bytes);
  for (int s = 0; s < static_cast<int>(starts.size()); ++s) {
    if (s == searched) continue;
    const Trial other = LambdaSearch(t, starts[s], o).trial_at(lambda);
    const double cost = other.error + lambda * static_cast<double>(other.bytes);
    if (cost < best_cost) best_cost = cost, winner = s;
  }
  if (winner != searched) first.reset();
  return fit_from(t, starts[winner], o, winner, std::move(first), lambda, winner == searched ? search.below() : 0,
                  rounds);
}

}  // namespace

RgbImage fit_to_screen(const RgbImage& in, bool crop) {
  if (in.width == kScreenWidth && in.height == kScreenHeight) return in;
  RgbImage out;
  out.width = kScreenWidth;
  out.height = kScreenHeight;
  out.rgb.assign(static_cast<size_t>(kPixels) * 3, 0);
  const double aspect = static_cast<double>(in.width) / in.height;
  constexpr double kDisplay = 4.0 / 3.0;
  double sx = 0, sy = 0, sw = in.width, sh = in.height;
  int w = kScreenWidth, h = kScreenHeight;
  if (crop) {
    if (aspect > kDisplay) sw = in.height * kDisplay, sx = (in.width - sw) / 2;
    else sh = in.width / kDisplay, sy = (in.height - sh) / 2;
  } else if (aspect > kDisplay) {
    h = std::max(1, static_cast<int>(std::lround(kScreenHeight * kDisplay / aspect)));
  } else {
    w = std::max(1, static_cast<int>(std::lround(kScreenWidth * aspect / kDisplay)));
  }
  resample_into(in, sx, sy, sw, sh, out, (kScreenWidth - w) / 2, (kScreenHeight - h) / 2, w, h);
  return out;
}

std::optional<Palette6> choose_palette(const RgbImage& screen, std::string& error, int max_colours, int speed) {
  std::vector<uint8_t> rgba(static_cast<size_t>(screen.width) * screen.height * 4);
  for (size_t p = 0; p < rgba.size() / 4; ++p) {
    for (int c = 0; c < 3; ++c) rgba[p * 4 + c] = screen.rgb[p * 3 + c];
    rgba[p * 4 + 3] = 255;
  }
  liq_attr* attr = liq_attr_create();
  liq_set_max_colors(attr, std::clamp(max_colours, 2, 256));
  liq_set_speed(attr, std::clamp(speed, 1, 10));
  liq_image* img = liq_image_create_rgba(attr, rgba.data(), screen.width, screen.height, 0);
  liq_result* res = nullptr;
  std::optional<Palette6> out;
  if (img && liq_image_quantize(img, attr, &res) == LIQ_OK) {
    const liq_palette* lp = liq_get_palette(res);
    Palette6 p{};
    for (unsigned i = 0; i < lp->count && i < 256; ++i) {
      p[3 * i] = to_dac(lp->entries[i].r);
      p[3 * i + 1] = to_dac(lp->entries[i].g);
      p[3 * i + 2] = to_dac(lp->entries[i].b);
    }
    out = p;
  } else {
    error = "libimagequant could not choose a palette";
  }
  if (res) liq_result_destroy(res);
  if (img) liq_image_destroy(img);
  liq_attr_destroy(attr);
  return out;
}

std::vector<uint8_t> make_picture_file(const Palette6& palette, std::span<const uint8_t> indices) {
  std::vector<uint8_t> file(palette.begin(), palette.end());
  const auto stream = encode_packbits(indices);
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

std::optional<FitResult> fit_picture(const RgbImage& screen, const FitOptions& o, std::string& error) {
  if (screen.width != kScreenWidth || screen.height != kScreenHeight) {
    error = "the picture must be laid out at 320x200 first";
    return std::nullopt;
  }
  const Target t(screen, o.measure, o.threads);
  std::vector<Palette6> starts;
  if (o.palette) {
    starts.push_back(*o.palette);
  } else {
    for (int s = 0; s < std::clamp(o.starts, 1, static_cast<int>(kStarts.size())); ++s)
      if (auto p = choose_palette(screen, error, kStarts[s].colours, kStarts[s].speed)) starts.push_back(*p);
    if (starts.empty()) return std::nullopt;
  }
  FitResult r;
  auto best = fit_best_start(t, std::move(starts), o.runs_start && !o.palette, o, r.start, r.rounds);
  if (!best) {
    error = "no picture fits " + std::to_string(o.budget) + " bytes (the palette alone takes 768)";
    return std::nullopt;
  }
  r.indices = std::move(best->indices);
  r.palette = best->palette;
  r.file = make_picture_file(r.palette, r.indices);
  r.lambda = best->lambda;
  r.psnr_db = rgb_psnr(t, r.palette, r.indices);
  if (r.file.size() > o.budget) {  // the encoder, not the estimate, has the last word
    error = "internal: encoded file of " + std::to_string(r.file.size()) + " bytes passes the budget";
    return std::nullopt;
  }
  return r;
}

Palette6 refit_palette(const RgbImage& screen, const Palette6& palette, std::span<const uint8_t> indices,
                       ErrorMeasure measure) {
  return refit(Target(screen, measure, 1), palette, indices);
}

Palette6 recluster_palette(const RgbImage& screen, const Palette6& palette, std::vector<uint8_t>& indices,
                           ErrorMeasure measure) {
  Palette6 out = palette;
  recluster(Target(screen, measure, 1), out, indices, kReclusterSteps);
  return out;
}

bool picture_to_rgb(std::span<const uint8_t> file, RgbImage& out, std::string& error) {
  if (file.size() < picture_palette_bytes) {
    error = "shorter than the 768-byte palette";
    return false;
  }
  // What the show's decoder makes of it: the stream up to the 64 KiB a
  // buffer can hold, the pixels it never reaches left black.
  std::vector<uint8_t> frame(frame_window_bytes, 0);
  decode_picture_image(file.data(), static_cast<uint16_t>(std::min<size_t>(file.size(), 0xFFFF)), frame.data());
  out.width = kScreenWidth;
  out.height = kScreenHeight;
  out.rgb.resize(static_cast<size_t>(kPixels) * 3);
  for (int p = 0; p < kPixels; ++p)
    for (int c = 0; c < 3; ++c) out.rgb[static_cast<size_t>(p) * 3 + c] = dac_to_8bit(file[frame[p] * 3 + c] & 63);
  return true;
}

RgbImage stretch_to_aspect(const RgbImage& screen) {
  RgbImage out;
  out.width = screen.width;
  out.height = screen.height * 6 / 5;
  out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
  resample_into(screen, 0, 0, screen.width, screen.height, out, 0, 0, out.width, out.height);
  return out;
}

double psnr(const RgbImage& a, const RgbImage& b) {
  double e = 0;
  const size_t n = std::min(a.rgb.size(), b.rgb.size());
  for (size_t i = 0; i < n; ++i) e += sq(a.rgb[i] - b.rgb[i]);
  const double mse = n ? e / n : 0;
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace authoring
