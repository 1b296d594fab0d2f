#include "media/scale.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "media/sharp_axis.h"

namespace media {

namespace {

RgbImage black_image(int width, int height) {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  return image;
}

}  // namespace

RgbImage to_rgb(const IndexedImage& image) {
  RgbImage out = black_image(image.width, image.height);
  const size_t count = std::min(out.rgb.size() / 3, image.pixels.size());
  for (size_t i = 0; i < count; ++i) {
    const auto& c = image.palette[image.pixels[i]];
    out.rgb[i * 3] = c[0];
    out.rgb[i * 3 + 1] = c[1];
    out.rgb[i * 3 + 2] = c[2];
  }
  return out;
}

RgbImage scale_sharp(const RgbImage& image, int width, int height) {
  using sharp::blend;
  if (width <= 0 || height <= 0) return {};
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() < static_cast<size_t>(image.width) * image.height * 3) {
    return black_image(width, height);
  }
  const std::vector<sharp::Tap> xs = sharp::axis_taps(image.width, width);
  const std::vector<sharp::Tap> ys = sharp::axis_taps(image.height, height);

  RgbImage out = black_image(width, height);
  const size_t stride = static_cast<size_t>(image.width) * 3;
  uint8_t* dst = out.rgb.data();
  for (const sharp::Tap& ty : ys) {
    const uint8_t* row0 = &image.rgb[ty.first * stride];
    const uint8_t* row1 = &image.rgb[ty.second * stride];
    for (const sharp::Tap& tx : xs) {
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
