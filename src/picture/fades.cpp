/*
 * Fades the screen to black by reading the DAC once into a local copy, then 64 times writing that
 * copy out in bursts after a retrace and lowering it by one.
 */
#include "picture/fades.h"

#include <array>

#include "picture/palette.h"
#include "picture/vga_access.h"

namespace picture {

namespace {

// Each step writes before it darkens, so 64 steps take a component from 63 through to a written 0;
// the last darkening is never shown.
constexpr int kFadeOutSteps = 64;
constexpr uint16_t kTextColours = 64;
constexpr uint16_t kTextHalfBytes = kTextColours / 2 * 3;

// Stopping at 0 matters because a byte would wrap to 255; dim colours therefore reach black first,
// a 5 at the sixth write.
void darken(uint8_t* bytes, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i)
    if (bytes[i] != 0) --bytes[i];
}

}  // namespace

void fade_out_picture() {
  format::Palette palette;
  set_palette_read_index(0);
  wait_retrace();
  for (uint8_t& b : palette) b = read_palette_data();

  for (int step = 0; step < kFadeOutSteps; ++step) {
    for (uint16_t c = 0; c < 4; ++c) {
      wait_retrace();
      set_palette_write_index(static_cast<int16_t>(c * colours_per_chunk));
      for (uint16_t i = 0; i < chunk_bytes; ++i) write_palette_data(palette[c * chunk_bytes + i]);
    }
    darken(palette.data(), static_cast<uint16_t>(palette.size()));
  }
}

void fade_out_text() {
  std::array<uint8_t, kTextColours * 3> colours;
  wait_retrace();
  set_palette_read_index(0);
  for (uint8_t& b : colours) b = read_palette_data();

  for (int step = 0; step < kFadeOutSteps; ++step) {
    wait_retrace();
    set_palette_write_index(0);
    for (uint16_t i = 0; i < kTextHalfBytes; ++i) write_palette_data(colours[i]);
    darken(colours.data(), kTextHalfBytes);

    // No new write index: the DAC's index has run on to colour 32 by itself.
    wait_retrace();
    for (uint16_t i = kTextHalfBytes; i < colours.size(); ++i) write_palette_data(colours[i]);
    darken(colours.data() + kTextHalfBytes, kTextHalfBytes);
  }
}

}  // namespace picture
