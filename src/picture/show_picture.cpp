/*
 * Decodes a picture into the frame buffer behind a blanked screen, then raises a working palette
 * from black towards the picture's own, finishing one channel before it starts the next.
 */
#include "picture/show_picture.h"

#include <cstring>

#include "format/packbits.h"
#include "picture/palette.h"
#include "picture/vga_access.h"
#include "pc/program_view.h"

namespace picture {

namespace {

constexpr int kFadeInSteps = 32;

void write_palette_chunks(const format::Palette& palette) {
  for (uint16_t c = 0; c < 4; ++c) {
    wait_retrace();
    set_palette_write_index(static_cast<int16_t>(c * colours_per_chunk));
    for (uint16_t i = 0; i < chunk_bytes; ++i) write_palette_data(palette[c * chunk_bytes + i]);
  }
}

}  // namespace

// From 0, a target of 5 is reached as 2, 4, 5; at the target the value no longer moves, so extra
// steps change nothing.
void advance_channel(format::Palette& working, const format::Palette& target, int channel) {
  for (int colour = 0; colour < 256; ++colour) {
    uint8_t& w = working[colour * 3 + channel];
    const uint8_t t = target[colour * 3 + channel];
    if (w < t) w = static_cast<uint8_t>(w + 1 == t ? w + 1 : w + 2);
  }
}

void show_picture(pc::FarPtr picture, uint16_t loaded_bytes) {
  screen_off();
  clear_screen();

  // Starts at zero to match the black DAC expected from the caller; otherwise the first write
  // would make the colours jump.
  format::Palette working{};
  format::Palette target;
  std::memcpy(target.data(), pc::host_bytes(picture, format::palette_bytes), format::palette_bytes);

  format::decode_picture_image(pc::host_bytes(picture, loaded_bytes), loaded_bytes, frame_buffer());
  screen_on();

  // The DAC is written before each advance, so the blue pass shows only 31 of
  // its 32 advances: a 63 stays at 62 in the DAC.
  for (int channel = 0; channel < 3; ++channel) {
    for (int step = 0; step < kFadeInSteps; ++step) {
      write_palette_chunks(working);
      advance_channel(working, target, channel);
    }
  }
}

}  // namespace picture
