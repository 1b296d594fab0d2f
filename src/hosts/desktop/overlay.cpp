/*
 * Paints lines of text over a finished picture, and times the messages that the window shows
 * there. say stores a message with its moment; overlay turns that and the pause state into lines
 * whose alpha comes from osd_alpha, and paint_overlay blends them into the pixels.
 * next_change_in_ms tells when to draw again. The times given to these calls must come from one
 * clock.
 */
#include "hosts/desktop/overlay.h"

#include <algorithm>

#include "pc/display.h"

namespace desktop {

namespace {

// A text cell is 9 pixels wide on the VGA: the font's 8 and a ninth.
constexpr int kCellPixels = pc::kFontWidth + 1;
// The box lets the picture show through a little.
constexpr uint32_t kBoxShare = 200;  // of 255

// Each byte of `a` moved towards the same byte of `b` by alpha/255.
inline uint32_t blend_bytes(uint32_t a, uint32_t b, uint32_t alpha) {
  // Apart from saving work, this keeps 255 - alpha below from wrapping for a larger alpha.
  if (alpha >= 255) return b;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    // Adding 127 rounds to the nearest value. The result stays within 255, so nothing carries into
    // the next byte.
    out |= ((x * (255 - alpha) + y * alpha + 127) / 255) << shift;
  }
  return out;
}

// Where cell edge `i` of `count` falls on a side of `length` pixels.
constexpr int edge(int i, int count, int length) { return static_cast<int>(static_cast<long long>(i) * length / count); }

}  // namespace

void paint_overlay(const Overlay& overlay, uint32_t* pixels, ptrdiff_t pitch_bytes, Size size, const MapRgb& map) {
  if (size.w <= 0 || size.h <= 0) return;
  // The pitch is in bytes and may include padding, so rows are stepped through a byte pointer.
  auto row = [&](int y) { return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + y * pitch_bytes); };
  const uint32_t black = map({0, 0, 0});
  for (const OverlayLine& line : overlay.lines) {
    if (line.alpha == 0 || line.row < 0 || line.row >= kOverlayRows) continue;
    const uint32_t ink = map(line.ink);
    // A row ends where the next begins, so uneven cells leave no gap: at 720 pixels high, row 1
    // covers 28 to 56 and row 2 starts at 57.
    const int y0 = edge(line.row, kOverlayRows, size.h), y1 = edge(line.row + 1, kOverlayRows, size.h);
    const int length = static_cast<int>(line.text.size());
    if (line.box) {
      const int first = std::max(line.column - 1, 0), last = std::min(line.column + length + 1, kOverlayColumns);
      // The box fades along with its text: alpha 255 gives a share of 200, alpha 128 gives 100.
      const uint32_t share = line.alpha * kBoxShare / 255;
      const int x0 = edge(first, kOverlayColumns, size.w), x1 = edge(last, kOverlayColumns, size.w);
      for (int y = y0; y < y1; ++y) {
        uint32_t* r = row(y);
        for (int x = x0; x < x1; ++x) r[x] = blend_bytes(r[x], black, share);
      }
    }
    for (int i = 0; i < length; ++i) {
      const int column = line.column + i;
      if (column < 0) continue;
      if (column >= kOverlayColumns) break;
      const auto ch = static_cast<uint8_t>(line.text[static_cast<size_t>(i)]);
      const uint8_t* glyph = pc::text_font_glyph(ch);
      const bool ninth = pc::text_font_extends_ninth_column(ch);
      const int x0 = edge(column, kOverlayColumns, size.w), x1 = edge(column + 1, kOverlayColumns, size.w);
      if (x1 <= x0 || y1 <= y0) continue;
      for (int y = y0; y < y1; ++y) {
        // The glyph's pixel under each screen pixel's centre, as nearest
        // neighbour scaling takes it.
        const int gy = static_cast<int>((2LL * (y - y0) + 1) * pc::kFontHeight / (2LL * (y1 - y0)));
        const uint8_t bits = glyph[gy];
        uint32_t* r = row(y);
        for (int x = x0; x < x1; ++x) {
          // In a cell 12 pixels wide, pixel 0 takes glyph column 0, pixels 1 and 2 take column 1,
          // and pixel 11 takes the ninth column.
          const int gx = static_cast<int>((2LL * (x - x0) + 1) * kCellPixels / (2LL * (x1 - x0)));
          // The ninth column repeats the eighth for characters the font marks so, which lets
          // line-drawing characters join; for others it stays unlit.
          const bool lit = gx < pc::kFontWidth ? (bits & (0x80 >> gx)) != 0 : ninth && (bits & 0x01);
          // Blends over the box, which therefore has to be painted first.
          if (lit) r[x] = blend_bytes(r[x], ink, line.alpha);
        }
      }
    }
  }
}

uint8_t osd_alpha(uint32_t elapsed_ms) {
  if (elapsed_ms < kOsdHoldMs) return 255;
  const uint32_t into_fade = elapsed_ms - kOsdHoldMs;
  if (into_fade >= kOsdFadeMs) return 0;
  // Rounds the loss up, so the fade shows from its first millisecond: 1 ms in gives 254, 250 ms in
  // gives 127.
  return static_cast<uint8_t>(255 - (255 * into_fade + kOsdFadeMs - 1) / kOsdFadeMs);
}

void OnScreenDisplay::say(std::string text, uint32_t now_ms) {
  message_ = std::move(text);
  said_at_ms_ = now_ms;
}

Overlay OnScreenDisplay::overlay(uint32_t now_ms) const {
  // Two cells in from the picture's corner, clear of its edge.
  constexpr int kColumn = 2, kRow = 1;
  constexpr Rgb kInk{255, 255, 255};
  Overlay o;
  int row = kRow;
  if (paused_) o.lines.push_back({"paused", kColumn, row++, kInk, true, 255});
  if (!message_.empty()) {
    // Unsigned subtraction gives the right elapsed time even when the millisecond count has
    // wrapped since the message was said.
    const uint8_t alpha = osd_alpha(now_ms - said_at_ms_);
    if (alpha > 0) o.lines.push_back({message_, kColumn, row, kInk, true, alpha});
  }
  return o;
}

std::optional<uint32_t> OnScreenDisplay::next_change_in_ms(uint32_t now_ms) const {
  if (message_.empty()) return std::nullopt;
  const uint32_t elapsed = now_ms - said_at_ms_;
  if (elapsed < kOsdHoldMs) return kOsdHoldMs - elapsed;
  // The last step is shortened to land on the end: 1990 ms after the message it is 10, not 33, so
  // a redraw then removes the text.
  if (elapsed < kOsdHoldMs + kOsdFadeMs) return std::min(kOsdFadeStepMs, kOsdHoldMs + kOsdFadeMs - elapsed);
  return std::nullopt;
}

}  // namespace desktop
