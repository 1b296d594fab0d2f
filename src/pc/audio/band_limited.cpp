#include "pc/audio/band_limited.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pc::audio {

namespace {

// The zeroth-order modified Bessel function, for the Kaiser window.
double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  const double q = x * x / 4.0;
  for (int k = 1; k < 64 && term > sum * 1e-17; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

// The band-limited impulse at `v` frames from its centre (not yet scaled to
// an integral of 1); `window_norm` is the Kaiser window's I0(beta), the same
// for every tap and so worked out once.
double impulse(double v, double window_norm) {
  constexpr double w = StepKernel::kHalfWidth;
  if (v <= -w || v >= w) return 0.0;
  const double x = 2.0 * StepKernel::kCutoff * v;
  const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
  const double r = v / w;
  const double window = bessel_i0(StepKernel::kKaiserBeta * std::sqrt(1.0 - r * r)) / window_norm;
  return 2.0 * StepKernel::kCutoff * sinc * window;
}

}  // namespace

StepKernel::StepKernel() {
  // The step S(u) = integral of the impulse from -W to u, on a grid of
  // 1/kPhases frames (Simpson's rule, two halves per cell), scaled so S(W) = 1.
  constexpr int W = kHalfWidth;
  constexpr int cells = 2 * W * kPhases;
  std::vector<double> step(cells + 1, 0.0);
  double abs_sum = 0.0;
  const double h = 1.0 / kPhases;
  const double norm = bessel_i0(kKaiserBeta);
  for (int m = 0; m < cells; ++m) {
    const double a = -W + m * h;
    const double f0 = impulse(a, norm), f1 = impulse(a + h / 4, norm), f2 = impulse(a + h / 2, norm),
                 f3 = impulse(a + 3 * h / 4, norm), f4 = impulse(a + h, norm);
    step[m + 1] = step[m] + h / 12.0 * (f0 + 4 * f1 + 2 * f2 + 4 * f3 + f4);
    abs_sum += h / 12.0 * (std::abs(f0) + 4 * std::abs(f1) + 2 * std::abs(f2) + 4 * std::abs(f3) + std::abs(f4));
  }
  const double total = step[cells];
  overshoot_bound = abs_sum / total;
  auto S = [&](int grid) {  // grid: u = -W + grid / kPhases
    if (grid <= 0) return 0.0;
    if (grid >= cells) return 1.0;
    return step[grid] / total;
  };
  // Tap j of a step at frame i + q / kPhases lands on frame i - W + 1 + j, at
  // u = j - W + 1 - q / kPhases frames from the step.
  for (int q = 0; q <= kPhases; ++q)
    for (int j = 0; j < kTaps; ++j) {
      const int u_grid = (j + 1) * kPhases - q;  // (u + W) * kPhases
      taps[q][j] = static_cast<float>(S(u_grid) - S(u_grid - kPhases));
    }
}

const StepKernel& StepKernel::get() {
  static const StepKernel* kernel = new StepKernel();
  return *kernel;
}

BandLimitedSynth::BandLimitedSynth(double dc_cutoff_hz)
    : kernel_(StepKernel::get()),
      leak_(dc_cutoff_hz > 0 ? std::exp(-2.0 * std::numbers::pi * dc_cutoff_hz / kOutputRateHz) : 1.0) {
  deltas_.assign(4096, 0.0);
  mask_ = 4095;
}

void BandLimitedSynth::reserve_to(int64_t frame_end) {
  const int64_t need = frame_end - rendered_;
  if (need <= static_cast<int64_t>(deltas_.size())) return;
  size_t size = deltas_.size();
  while (static_cast<int64_t>(size) < need) size *= 2;
  std::vector<double> grown(size, 0.0);
  const int64_t new_mask = static_cast<int64_t>(size) - 1;
  for (int64_t n = rendered_; n < rendered_ + static_cast<int64_t>(deltas_.size()); ++n)
    grown[n & new_mask] = deltas_[n & mask_];
  deltas_.swap(grown);
  mask_ = new_mask;
}

void BandLimitedSynth::add_step(Nanos t, double delta) {
  if (delta == 0.0) return;
  FramePosition p = frame_position(t);
  int64_t first = p.frame - StepKernel::kHalfWidth + 1;
  if (first < rendered_) {
    p = {rendered_ + StepKernel::kHalfWidth - 1, 0};
    first = rendered_;
  }
  reserve_to(first + StepKernel::kTaps);
  // Sub-frame position in table rows, with the remainder as the blend weight.
  const int64_t scaled = p.remainder * StepKernel::kPhases;
  const int row = static_cast<int>(scaled / kPositionDen);
  const double blend = static_cast<double>(scaled % kPositionDen) / kPositionDen;
  const float* a = kernel_.taps[row];
  const float* b = kernel_.taps[row + 1];
  const double wa = delta * (1.0 - blend), wb = delta * blend;
  for (int j = 0; j < StepKernel::kTaps; ++j) deltas_[(first + j) & mask_] += wa * a[j] + wb * b[j];
}

bool BandLimitedSynth::no_step_waits() const {
  return std::all_of(deltas_.begin(), deltas_.end(), [](double d) { return d == 0.0; });
}

bool BandLimitedSynth::settled(double within) const { return std::fabs(level_) <= within && no_step_waits(); }

void BandLimitedSynth::render(int64_t end, std::vector<double>& out) {
  for (; rendered_ < end; ++rendered_) {
    double& d = deltas_[rendered_ & mask_];
    level_ = level_ * leak_ + d;
    d = 0.0;
    out.push_back(level_);
  }
}

}  // namespace pc::audio
