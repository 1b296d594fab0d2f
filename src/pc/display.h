// What the VGA shows at one moment, taken out of the device so that a host
// can render it on another thread, and the renderer that turns it into RGB.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "media/image.h"

namespace pc {

struct DisplaySnapshot {
  uint8_t mode = 0x03;          // 03h text 80x25, 13h 320x200x256
  bool screen_off = false;      // sequencer Clocking Mode bit 5
  std::array<uint8_t, 768> dac{};           // 6-bit components, red green blue per colour
  uint8_t pel_mask = 0xFF;
  std::array<uint8_t, 16> attribute_palette{};  // text mode: attribute colour -> DAC index
  bool blink_enabled = true;    // attribute bit 7 blinks (else it selects a bright background)
  uint16_t cursor_offset = 0;   // character cell of the cursor (row x 80 + column)
  uint8_t cursor_start = 0x0D;  // CRTC 0Ah (bit 5 hides the cursor)
  uint8_t cursor_end = 0x0E;    // CRTC 0Bh
  int64_t frame = 0;            // frame number, paces the cursor and character blink
  // Text mode: 4000 bytes of character/attribute pairs from B800:0000.
  // Mode 13h: 64000 colour indices from A000:0000.
  std::vector<uint8_t> memory;
};

// The PC VGA DAC keeps 6 bits per component; shown as 8 bits by rounding
// c x 255 / 63.
constexpr uint8_t dac_to_8bit(uint8_t c) {
  return static_cast<uint8_t>((static_cast<unsigned>(c & 0x3F) * 255 + 31) / 63);
}

// The displayed image at native resolution: 720x400 for text mode (9x16
// cells), 320x200 for mode 13h; black while the screen is off.
media::RgbImage render_display(const DisplaySnapshot& snapshot);
// The same image as palette indices and their colours (render_display looks
// them up): mode 13h's DAC indices through the PEL mask, or text mode's
// attribute colours 0-15, each with the colour it shows.
media::IndexedImage render_indexed(const DisplaySnapshot& snapshot);

// The text font the VGA draws with (code page 437, 8x16): a character's 16
// scan lines, bit 7 leftmost; and whether the VGA repeats its eighth column
// into the cell's ninth (the line-drawing characters). For hosts that write
// in the same letters over the picture.
constexpr int kFontWidth = 8;
constexpr int kFontHeight = 16;
const uint8_t* text_font_glyph(uint8_t ch);
bool text_font_extends_ninth_column(uint8_t ch);

// The size render_display gives that snapshot, without drawing it.
struct DisplaySize {
  int width = 0;
  int height = 0;
  friend bool operator==(const DisplaySize&, const DisplaySize&) = default;
};
DisplaySize display_size(const DisplaySnapshot& snapshot);

}  // namespace pc
