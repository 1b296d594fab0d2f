// The picture file: a palette of 256 colours, then one PackBits stream of
// the colour indices of the 320x200 screen (mode 13h), row after row.
#pragma once
#include <array>
#include <cstdint>

namespace format {

constexpr uint16_t screen_width = 320;
constexpr uint16_t screen_height = 200;
constexpr uint16_t screen_pixels = screen_width * screen_height;  // 64,000, one byte each

constexpr uint16_t palette_bytes = 768;
// 256 colours in index order, each red, green, blue as 6-bit intensities
// 0..63, as the VGA DAC takes them.
using Palette = std::array<uint8_t, palette_bytes>;

}  // namespace format
