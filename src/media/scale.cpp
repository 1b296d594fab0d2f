#include "media/scale.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace media {

namespace {

// For each destination position along one axis: the two source samples to
// blend and the weight of the second, in 1/65536ths. The source is first
// enlarged `factor` times by repetition, then resampled linearly with pixel
// centres aligned, so an axis whose enlargement already fits is copied exactly.
struct Tap {
  int first, second;
  uint32_t weight;
};

std::vector<Tap> axis_taps(int source, int factor, int destination) {
  const int64_t enlarged = static_cast<int64_t>(source) * factor;
  std::vector<Tap> taps(static_cast<size_t>(destination));
  for (int d = 0; d < destination; ++d) {
    // Centre of destination pixel d in enlarged pixels, 16.16 fixed point.
    int64_t pos = ((2 * static_cast<int64_t>(d) + 1) * enlarged * 65536) / (2 * destination) - 32768;
    pos = std::clamp<int64_t>(pos, 0, (enlarged - 1) * 65536);
    const int64_t e0 = pos >> 16;
    const int64_t e1 = std::min<int64_t>(e0 + 1, enlarged - 1);
    taps[d] = {static_cast<int>(e0 / factor), static_cast<int>(e1 / factor), static_cast<uint32_t>(pos & 0xFFFF)};
  }
  return taps;
}

uint8_t blend(uint32_t a, uint32_t b, uint32_t weight) {
  return static_cast<uint8_t>((a * (65536 - weight) + b * weight + 32768) >> 16);
}

RgbImage black_image(int width, int height) {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  return image;
}

}  // namespace

RgbImage scale_sharp(const RgbImage& image, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() < static_cast<size_t>(image.width) * image.height * 3) {
    return black_image(width, height);
  }
  const int factor_x = std::max(1, width / image.width);
  const int factor_y = std::max(1, height / image.height);
  const std::vector<Tap> xs = axis_taps(image.width, factor_x, width);
  const std::vector<Tap> ys = axis_taps(image.height, factor_y, height);

  RgbImage out = black_image(width, height);
  const size_t stride = static_cast<size_t>(image.width) * 3;
  uint8_t* dst = out.rgb.data();
  for (const Tap& ty : ys) {
    const uint8_t* row0 = &image.rgb[ty.first * stride];
    const uint8_t* row1 = &image.rgb[ty.second * stride];
    for (const Tap& tx : xs) {
      for (int c = 0; c < 3; ++c) {
        const uint8_t top = blend(row0[tx.first * 3 + c], row0[tx.second * 3 + c], tx.weight);
        const uint8_t bottom = blend(row1[tx.first * 3 + c], row1[tx.second * 3 + c], tx.weight);
        *dst++ = blend(top, bottom, ty.weight);
      }
    }
  }
  return out;
}

}  // namespace media
