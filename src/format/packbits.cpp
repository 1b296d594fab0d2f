#include "format/packbits.h"

namespace format {

uint32_t decode_picture_image(const uint8_t* picture, uint16_t loaded_bytes, uint8_t* frame) {
  uint16_t picture_pos = palette_bytes;  // 16-bit, as in the file
  uint32_t pixel_pos = 0;
  while (pixel_pos < screen_pixels) {
    if (picture_pos >= loaded_bytes) break;
    const uint8_t n = picture[picture_pos++];
    if (n < 128) {
      for (unsigned i = 0; i <= n; ++i) {
        if (picture_pos >= loaded_bytes) return pixel_pos;
        frame[pixel_pos++] = picture[picture_pos++];
      }
    } else if (n > 128) {
      if (picture_pos >= loaded_bytes) break;
      const uint8_t v = picture[picture_pos++];
      for (unsigned i = 0; i < 257u - n; ++i) frame[pixel_pos++] = v;
    }
    // 128 is a no-op: the next byte is the next control byte.
  }
  return pixel_pos;
}

}  // namespace format
