// A palette as the VGA DAC holds it.
#pragma once
#include <array>
#include <cstdint>

namespace picture {

// 256 colours in index order, each red, green, blue as 6-bit intensities 0..63.
using Palette = std::array<uint8_t, 768>;

// The DAC is written in bursts of 64 colours, one burst after each retrace.
constexpr uint16_t colours_per_chunk = 64;
constexpr uint16_t chunk_bytes = colours_per_chunk * 3;

}  // namespace picture
