// A picture as 8-bit RGB: what the VGA shows, what an author brings, what a
// screenshot or a recording keeps.
#pragma once
#include <cstdint>
#include <vector>

namespace media {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3, rows top to bottom
};

}  // namespace media
