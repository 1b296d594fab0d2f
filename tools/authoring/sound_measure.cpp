/*
 * Makes a test sweep and measures how strongly its parts above the new half rate return as folded
 * tones. The measurement cuts the packed sound into half-overlapping windows, works out from the
 * sweep's law where the tone must be in each, and sums the spectrum's power around that place. It
 * therefore needs the same frequencies and duration that sine_sweep() was given.
 */
#include "authoring/sound_measure.h"

#include <algorithm>
#include <cmath>

namespace authoring {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The sweep's frequency `t` seconds in.
double sweep_hz(double t, double from_hz, double to_hz, double seconds) {
  return from_hz * std::pow(to_hz / from_hz, t / seconds);
}

}  // namespace

std::vector<float> sine_sweep(uint32_t rate_hz, double from_hz, double to_hz, double seconds, float amplitude) {
  const size_t n = static_cast<size_t>(seconds * rate_hz);
  // The frequency is from_hz * exp(k * t), whose integral is divided by k below, so both
  // frequencies must be positive and must differ.
  const double k = std::log(to_hz / from_hz) / seconds;
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate_hz;
    // The phase is the integral of the frequency.
    out[i] = amplitude * static_cast<float>(std::sin(2 * kPi * from_hz * (std::exp(k * t) - 1) / k));
  }
  return out;
}

FoldBack measure_fold_back(std::span<const float> packed, uint32_t rate_hz, double from_hz, double to_hz,
                           double seconds) {
  constexpr int kWindow = 512;
  const double half_rate = rate_hz / 2.0, bin_hz = static_cast<double>(rate_hz) / kWindow;
  std::vector<double> passband, folded;
  std::vector<double> frame(kWindow);
  for (size_t start = 0; start + kWindow <= packed.size(); start += kWindow / 2) {
    const double t = (start + kWindow / 2.0) / rate_hz;
    const double f = sweep_hz(t, from_hz, to_hz, seconds);
    // Where the sweep lands after the rate change: folded into 0..half rate.
    double at = std::fmod(f, static_cast<double>(rate_hz));
    // With a rate of 8000 Hz, a sweep at 5000 Hz lands at 3000 Hz, and one at 9000 Hz at 1000 Hz.
    if (at > half_rate) at = rate_hz - at;
    // The sweep moves while the window lasts; the band follows it.
    const double spread = std::abs(sweep_hz(t + kWindow / 2.0 / rate_hz, from_hz, to_hz, seconds) - f) + 3 * bin_hz;
    double mean = 0;
    for (int i = 0; i < kWindow; ++i) mean += packed[start + i];
    mean /= kWindow;
    for (int i = 0; i < kWindow; ++i)
      frame[i] = (packed[start + i] - mean) * (0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / kWindow));
    double power = 0;
    // Bin 0 is left out, as the mean was already removed from the frame.
    const int lo = std::max(1, static_cast<int>(std::floor((at - spread) / bin_hz)));
    const int hi = std::min(kWindow / 2, static_cast<int>(std::ceil((at + spread) / bin_hz)));
    for (int b = lo; b <= hi; ++b) {
      double re = 0, im = 0;
      for (int i = 0; i < kWindow; ++i) {
        re += frame[i] * std::cos(2 * kPi * b * i / kWindow);
        im -= frame[i] * std::sin(2 * kPi * b * i / kWindow);
      }
      power += re * re + im * im;
    }
    // The tiny addend keeps a silent window at -200 dB instead of minus infinity.
    const double db = 10 * std::log10(power + 1e-20);
    // Windows from 80% to 100% of the half rate, 3200 to 4000 Hz at 8000 Hz, count for neither
    // side.
    if (f < 0.8 * half_rate) passband.push_back(db);
    else if (f > half_rate) folded.push_back(db);
  }
  FoldBack r;
  if (!passband.empty()) {
    std::nth_element(passband.begin(), passband.begin() + passband.size() / 2, passband.end());
    r.passband_db = passband[passband.size() / 2];
  }
  r.folded_db = folded.empty() ? -200 : *std::max_element(folded.begin(), folded.end());
  return r;
}

}  // namespace authoring
