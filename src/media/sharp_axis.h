// The sharp scale along one axis, shared by scale_sharp (RGB pictures) and
// SharpScaler (the window's palette pictures) so that both give the same
// pixels: the source is enlarged by a whole factor by repetition, then
// resampled linearly with pixel centres aligned.
//
// Weights are in 256ths: a blend of two bytes then fits 16 bits
// (255 x 256 + 128), so the window's scaler can blend 8 bytes per 16-byte
// vector instruction.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

namespace media::sharp {

constexpr uint32_t kWeightOne = 256;

// Destination position along one axis: the two source samples to blend and
// the weight of the second. A weight of 0 (or two equal samples) is an exact
// copy of the first.
struct Tap {
  int first = 0;
  int second = 0;
  uint32_t weight = 0;
};

// The largest whole multiple of `source` that fits `destination`, at least 1.
constexpr int whole_factor(int source, int destination) {
  return source > 0 && destination / source > 1 ? destination / source : 1;
}

inline std::vector<Tap> axis_taps(int source, int destination) {
  const int factor = whole_factor(source, destination);
  const int64_t enlarged = static_cast<int64_t>(source) * factor;
  std::vector<Tap> taps(static_cast<size_t>(std::max(destination, 0)));
  if (source <= 0) return taps;
  for (int d = 0; d < destination; ++d) {
    // Centre of destination pixel d in enlarged pixels, 24.8 fixed point.
    int64_t pos = ((2 * static_cast<int64_t>(d) + 1) * enlarged * kWeightOne) / (2 * destination) - kWeightOne / 2;
    pos = std::clamp<int64_t>(pos, 0, (enlarged - 1) * kWeightOne);
    const int64_t e0 = pos / kWeightOne;
    const int64_t e1 = std::min<int64_t>(e0 + 1, enlarged - 1);
    taps[static_cast<size_t>(d)] = {static_cast<int>(e0 / factor), static_cast<int>(e1 / factor),
                                    static_cast<uint32_t>(pos % kWeightOne)};
  }
  return taps;
}

// Nearest neighbour along one axis: each destination pixel is a copy of the
// source pixel under its centre (a weight of 0 throughout).
inline std::vector<Tap> nearest_axis_taps(int source, int destination) {
  std::vector<Tap> taps(static_cast<size_t>(std::max(destination, 0)));
  if (source <= 0) return taps;
  for (int d = 0; d < destination; ++d) {
    const int s = static_cast<int>(((2 * static_cast<int64_t>(d) + 1) * source) / (2 * static_cast<int64_t>(destination)));
    taps[static_cast<size_t>(d)] = {s, s, 0};
  }
  return taps;
}

constexpr uint8_t blend(uint32_t a, uint32_t b, uint32_t weight) {
  return static_cast<uint8_t>((a * (kWeightOne - weight) + b * weight + kWeightOne / 2) / kWeightOne);
}

}  // namespace media::sharp
