// Turns a DisplaySnapshot into RGB the way the VGA's attribute controller,
// character generator and DAC would.
#include "pc/display.h"

#include <algorithm>
#include <array>

#include "format/picture_file.h"
#include "vga_font_data.h"

namespace pc {
namespace {

constexpr uint8_t kModeGraphics = 0x13;

constexpr int kGraphicsWidth = format::screen_width;
constexpr int kGraphicsHeight = format::screen_height;

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr int kCellWidth = 9;    // 8 font columns plus the VGA's ninth
constexpr int kCellHeight = 16;
constexpr int kTextWidth = kTextColumns * kCellWidth;   // 720
constexpr int kTextHeight = kTextRows * kCellHeight;    // 400

// CRTC Cursor Start (0Ah) and Cursor End (0Bh).
constexpr uint8_t kCursorDisable = 0x20;
constexpr uint8_t kCursorScanLineMask = 0x1F;

// Attribute byte: foreground in bits 0-3, background in 4-6, bit 7 blinks
// (or, with blinking off, brightens the background).
constexpr uint8_t kAttrForeground = 0x0F;
constexpr uint8_t kAttrBlink = 0x80;

// The blink counter of the VGA toggles the cursor every 8 frames and blinking
// characters every 16.
constexpr bool cursor_visible(int64_t frame) { return ((frame >> 3) & 1) == 0; }
constexpr bool blink_foreground_visible(int64_t frame) { return ((frame >> 4) & 1) == 0; }

// The line-drawing characters C0h-DFh repeat their eighth column into the
// ninth so that horizontal lines join across cells (Attribute Mode Control
// bit 2, set by the BIOS in mode 03h).
constexpr bool extends_ninth_column(uint8_t ch) { return ch >= 0xC0 && ch <= 0xDF; }

using Rgb = std::array<uint8_t, 3>;

Rgb dac_colour(const DisplaySnapshot& s, uint8_t index) {
  const size_t at = static_cast<size_t>(index) * 3;
  return {dac_to_8bit(s.dac[at]), dac_to_8bit(s.dac[at + 1]), dac_to_8bit(s.dac[at + 2])};
}

// A text colour 0-15 passes through the attribute controller's palette (6
// bits) and the PEL mask before it selects a DAC entry.
Rgb attribute_colour(const DisplaySnapshot& s, uint8_t colour) {
  const uint8_t index = static_cast<uint8_t>(s.attribute_palette[colour & 0x0F] & 0x3F & s.pel_mask);
  return dac_colour(s, index);
}

uint8_t memory_byte(const DisplaySnapshot& s, size_t at) {
  return at < s.memory.size() ? s.memory[at] : 0;  // a short snapshot reads as zeros
}

// Index 0 everywhere, and every colour black.
media::IndexedImage black_image(int width, int height) {
  media::IndexedImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<size_t>(width) * height, 0);
  return image;
}

media::IndexedImage render_graphics(const DisplaySnapshot& s) {
  media::IndexedImage image = black_image(kGraphicsWidth, kGraphicsHeight);
  for (int i = 0; i < 256; ++i) image.palette[i] = dac_colour(s, static_cast<uint8_t>(i));
  // A short snapshot reads as zeros: the rest keeps index 0.
  const size_t count = std::min(image.pixels.size(), s.memory.size());
  if (s.pel_mask == 0xFF) {
    std::copy(s.memory.begin(), s.memory.begin() + static_cast<std::ptrdiff_t>(count), image.pixels.begin());
  } else {
    for (size_t at = 0; at < count; ++at) image.pixels[at] = s.memory[at] & s.pel_mask;
  }
  return image;
}

// Text mode as the attribute colours 0-15, each its own palette entry.
media::IndexedImage render_text(const DisplaySnapshot& s) {
  media::IndexedImage image = black_image(kTextWidth, kTextHeight);
  for (int i = 0; i < 16; ++i) image.palette[i] = attribute_colour(s, static_cast<uint8_t>(i));
  const uint8_t background_mask = s.blink_enabled ? 0x07 : 0x0F;

  int cursor_first = -1, cursor_last = -2;
  if (!(s.cursor_start & kCursorDisable) && s.cursor_offset < kTextColumns * kTextRows && cursor_visible(s.frame)) {
    // An end line above the start line shows no cursor on the VGA.
    cursor_first = s.cursor_start & kCursorScanLineMask;
    cursor_last = std::min<int>(s.cursor_end & kCursorScanLineMask, kCellHeight - 1);
  }

  for (int cell = 0; cell < kTextColumns * kTextRows; ++cell) {
    const uint8_t ch = memory_byte(s, static_cast<size_t>(cell) * 2);
    const uint8_t attr = memory_byte(s, static_cast<size_t>(cell) * 2 + 1);
    const uint8_t fg = attr & kAttrForeground;
    const uint8_t bg = (attr >> 4) & background_mask;
    const bool blinking = s.blink_enabled && (attr & kAttrBlink);
    const bool glyph_shown = !blinking || blink_foreground_visible(s.frame);
    const bool is_cursor_cell = cell == s.cursor_offset;
    const int x0 = (cell % kTextColumns) * kCellWidth;
    const int y0 = (cell / kTextColumns) * kCellHeight;

    for (int line = 0; line < kCellHeight; ++line) {
      uint8_t* row = &image.pixels[static_cast<size_t>(y0 + line) * kTextWidth + x0];
      const uint8_t bits = glyph_shown ? vga_font_8x16[ch][line] : 0;
      if (is_cursor_cell && line >= cursor_first && line <= cursor_last) {
        std::fill(row, row + kCellWidth, fg);
        continue;
      }
      for (int x = 0; x < 8; ++x) row[x] = (bits & (0x80 >> x)) ? fg : bg;
      const bool ninth_lit = extends_ninth_column(ch) && (bits & 0x01);
      row[8] = ninth_lit ? fg : bg;
    }
  }
  return image;
}

}  // namespace

const uint8_t* text_font_glyph(uint8_t ch) { return vga_font_8x16[ch]; }

bool text_font_extends_ninth_column(uint8_t ch) { return extends_ninth_column(ch); }

DisplaySize display_size(const DisplaySnapshot& snapshot) {
  if (snapshot.mode == kModeGraphics) return {kGraphicsWidth, kGraphicsHeight};
  return {kTextWidth, kTextHeight};
}

media::IndexedImage render_indexed(const DisplaySnapshot& snapshot) {
  // Any mode other than 13h is drawn as the 80x25 text mode the PC starts in.
  const bool graphics = snapshot.mode == kModeGraphics;
  if (snapshot.screen_off) {
    return graphics ? black_image(kGraphicsWidth, kGraphicsHeight) : black_image(kTextWidth, kTextHeight);
  }
  return graphics ? render_graphics(snapshot) : render_text(snapshot);
}

media::RgbImage render_display(const DisplaySnapshot& snapshot) { return media::to_rgb(render_indexed(snapshot)); }

}  // namespace pc
