// Integrated loudness of a mono 48 kHz signal in LUFS, as EBU R128 measures
// it (ITU-R BS.1770-4): K-weighting (a high shelf, then a high pass), the
// mean square over 400 ms blocks overlapping by 75 %, an absolute gate at
// -70 LUFS and a relative gate 10 LU below the loudness of the blocks
// above it. Also the sample peak in dBFS.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <vector>

namespace test_support {

// -inf when every block is gated out.
inline double integrated_loudness_lufs(const std::vector<int16_t>& samples) {
  // The filters' coefficients at 48 kHz, as the recommendation gives them.
  const double shelf_b[3] = {1.53512485958697, -2.69169618940638, 1.19839281085285};
  const double shelf_a[3] = {1.0, -1.69065929318241, 0.73248077421585};
  const double pass_b[3] = {1.0, -2.0, 1.0};
  const double pass_a[3] = {1.0, -1.99004745483398, 0.99007225036621};
  std::vector<double> squared(samples.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0, z1 = 0, z2 = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double x = samples[i] / 32768.0;
    const double y = shelf_b[0] * x + shelf_b[1] * x1 + shelf_b[2] * x2 - shelf_a[1] * y1 - shelf_a[2] * y2;
    const double z = pass_b[0] * y + pass_b[1] * y1 + pass_b[2] * y2 - pass_a[1] * z1 - pass_a[2] * z2;
    x2 = x1, x1 = x, y2 = y1, y1 = y, z2 = z1, z1 = z;
    squared[i] = z * z;
  }
  constexpr size_t kBlock = 19'200, kStep = 4'800;  // 400 ms, 100 ms
  std::vector<double> blocks;
  for (size_t at = 0; at + kBlock <= squared.size(); at += kStep) {
    double sum = 0;
    for (size_t i = at; i < at + kBlock; ++i) sum += squared[i];
    blocks.push_back(sum / kBlock);
  }
  auto loudness = [](double mean_square) { return -0.691 + 10 * std::log10(mean_square); };
  auto gated_mean = [&](double gate_lufs) {
    double sum = 0;
    size_t n = 0;
    for (double b : blocks)
      if (b > 0 && loudness(b) > gate_lufs) sum += b, ++n;
    return n ? sum / n : 0.0;
  };
  const double above_absolute = gated_mean(-70.0);
  if (above_absolute <= 0) return -INFINITY;
  const double relative = gated_mean(loudness(above_absolute) - 10.0);
  return relative > 0 ? loudness(relative) : -INFINITY;
}

inline double sample_peak_dbfs(const std::vector<int16_t>& samples) {
  int peak = 0;
  for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return 20 * std::log10(peak / 32768.0);
}

}  // namespace test_support
