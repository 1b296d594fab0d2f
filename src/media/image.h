// A picture as 8-bit RGB: what the VGA shows, what an author brings, what a
// screenshot or a recording keeps.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace media {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3, rows top to bottom
};

// A picture as the VGA holds it: one palette index per pixel and the 256
// colours they select. A window redraws it after every palette change
// without rendering RGB first.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;                        // width x height indices, rows top to bottom
  std::array<std::array<uint8_t, 3>, 256> palette{};  // 8-bit red, green, blue per index
};

// Every pixel's colour looked up: the same picture as RGB.
RgbImage to_rgb(const IndexedImage& image);

}  // namespace media
