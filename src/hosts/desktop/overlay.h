// What the host draws over the picture in the window, and only there: never
// into the PC's frames, so never into a screenshot or a recording. Lines of
// text in the VGA's own font, placed on the picture's 80x25 text grid (a
// text screen's cells, wherever the picture is and whatever its mode), over
// a dark box or straight onto what is there.
//
// The on-screen display (the volume, mute, pause, where a screenshot went)
// is its first user: each message holds for a moment and fades
// (OnScreenDisplay, pure so that a table test walks its timing). The line
// kelvra adds beneath a show's last message is its second.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hosts/desktop/geometry.h"

namespace desktop {

constexpr int kOverlayColumns = 80;
constexpr int kOverlayRows = 25;

using Rgb = std::array<uint8_t, 3>;

struct OverlayLine {
  std::string text;  // code page 437 bytes; what passes the grid's right edge is not drawn
  int column = 0;    // of the first character, in the 80x25 grid
  int row = 0;
  Rgb ink{255, 255, 255};
  bool box = false;    // a dark box behind the line, one cell wider each side
  uint8_t alpha = 255; // 0: not drawn ... 255: opaque
  friend bool operator==(const OverlayLine&, const OverlayLine&) = default;
};

struct Overlay {
  std::vector<OverlayLine> lines;
  bool empty() const { return lines.empty(); }
  friend bool operator==(const Overlay&, const Overlay&) = default;
};

// A colour in the pixels' own 32-bit layout (each channel a whole byte).
using MapRgb = std::function<uint32_t(const Rgb&)>;

// Paints `overlay` into a picture of `size` at `pixels`, rows `pitch_bytes`
// apart, the grid's cells spread over the whole picture. Each byte of a
// pixel is blended on its own, so any layout with byte-sized channels works.
void paint_overlay(const Overlay& overlay, uint32_t* pixels, ptrdiff_t pitch_bytes, Size size, const MapRgb& map);

// How much of a message shows `elapsed_ms` after it was said: whole for
// kOsdHoldMs, then fading evenly to nothing over kOsdFadeMs.
constexpr uint32_t kOsdHoldMs = 1500;
constexpr uint32_t kOsdFadeMs = 500;
// The fade is redrawn this often (about 30 steps a second).
constexpr uint32_t kOsdFadeStepMs = 33;
uint8_t osd_alpha(uint32_t elapsed_ms);

// The window's on-screen display: the last message, and "paused" for as
// long as the PC is. Times are the window's milliseconds.
class OnScreenDisplay {
 public:
  void say(std::string text, uint32_t now_ms);
  void set_paused(bool paused) { paused_ = paused; }
  // What to draw now: "paused" on the top line while paused, the message
  // below it while it shows.
  Overlay overlay(uint32_t now_ms) const;
  // How long until what it draws changes (the message's fade begins, its
  // next step, its end); nullopt when it stays as it is.
  std::optional<uint32_t> next_change_in_ms(uint32_t now_ms) const;

 private:
  std::string message_;
  uint32_t said_at_ms_ = 0;
  bool paused_ = false;
};

}  // namespace desktop
