// How the program writes a palette to the VGA DAC. The palette's shape is
// the picture file's (format::Palette).
#pragma once
#include <cstdint>

#include "format/picture_file.h"

namespace picture {

// The DAC is written in bursts of 64 colours, one burst after each retrace.
constexpr uint16_t colours_per_chunk = 64;
constexpr uint16_t chunk_bytes = colours_per_chunk * 3;

}  // namespace picture
