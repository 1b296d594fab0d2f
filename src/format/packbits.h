// The picture file's image: one PackBits stream after the palette.
#pragma once
#include <cstdint>

#include "format/picture_file.h"

namespace format {

// The decoder writes into a 64 KiB window: the last packet may run up to 127
// bytes past the visible 64000.
constexpr uint32_t frame_window_bytes = 65536;

// Decodes the stream that follows the palette of `picture` (whose first
// `loaded_bytes` bytes were loaded) into `frame`, a 65,536-byte window.
// Stops at the first packet boundary at or after pixel 64000, and never reads
// at or past `loaded_bytes`: a stream that ends early leaves the rest of the
// window as it was. Returns the number of pixels written.
uint32_t decode_picture_image(const uint8_t* picture, uint16_t loaded_bytes, uint8_t* frame);

}  // namespace format
