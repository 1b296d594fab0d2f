/*
 * Decides whether the window's picture goes through the GPU or a plain surface, and paints the
 * picture into 32-bit pixels. The choice is made from facts gathered beforehand, and comes with a
 * reason in words. For painting, paint_window fits the picture into the output and blackens the
 * bars, then hands the inner rectangle to paint_picture, which scales the image and lays the
 * overlay on top.
 */
#include "hosts/desktop/presentation.h"

#include <algorithm>
#include <cctype>

namespace desktop {

namespace {

std::string lower(std::string s) {
  // The unsigned char parameter matters: tolower is undefined for negative values other than EOF,
  // which a plain char above 127 may become.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

const char* presentation_name(Presentation p) { return p == Presentation::Gpu ? "gpu" : "surface"; }

// Matching is exact and case-sensitive; nullopt marks a word that is not known, while an empty
// value means the same as "auto".
std::optional<PresentationAsk> parse_presentation(const std::string& value) {
  if (value.empty() || value == "auto") return PresentationAsk::Machine;
  if (value == "gpu") return PresentationAsk::Gpu;
  if (value == "surface") return PresentationAsk::Surface;
  return std::nullopt;
}

// The first rule that matches decides. Requests for software drawing come before the platform's
// own facts, so they win even where direct rendering or a render node is there.
PresentationChoice choose_presentation(const DisplayFacts& f) {
  if (lower(f.render_driver) == "software") return {Presentation::Surface, "SDL's software renderer was asked for"};
  if (f.gl_forced_software) return {Presentation::Surface, "OpenGL is forced to draw in software"};
  if (f.video_driver == "x11") {
    if (is_remote_x_display(f.x_display)) return {Presentation::Surface, "the X display is on another machine"};
    if (!f.x_direct_rendering) return {Presentation::Surface, "the X server offers no direct rendering"};
    return {Presentation::Gpu, "the X server offers direct rendering"};
  }
  if (f.video_driver == "wayland")
    return f.render_node ? PresentationChoice{Presentation::Gpu, "a graphics card's render node is there"}
                         : PresentationChoice{Presentation::Surface, "no graphics card's render node"};
  // Elsewhere the renderer itself is asked whether it draws in hardware.
  return {Presentation::Gpu, "the renderer is asked"};
}

bool is_remote_x_display(const std::string& display) {
  if (display.empty() || display[0] == '/') return false;
  const size_t colon = display.rfind(':');
  // The last colon is the one before the display number, so a host part may hold colons itself.
  // ":0" and "unix:0" are local; "localhost:10.0", as SSH forwarding sets it, counts as remote.
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  return !host.empty() && host != "unix";
}

// Searches within the string because drivers put more text around the name. The names listed must
// be lower case, as the string is lowered first.
bool is_software_gl(const std::string& gl_renderer) {
  const std::string r = lower(gl_renderer);
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "gdi generic", "apple software"})
    if (r.find(name) != std::string::npos) return true;
  return false;
}

bool gl_software_forced(const char* libgl_always_software, const char* gallium_driver) {
  // Null, empty and "0" all count as not forced, leaving the decision to the driver's name.
  if (libgl_always_software && *libgl_always_software && std::string(libgl_always_software) != "0") return true;
  if (!gallium_driver) return false;
  const std::string g = lower(gallium_driver);
  return g == "llvmpipe" || g == "softpipe" || g == "swr";
}

void paint_picture(media::SharpScaler& scaler, const media::IndexedImage& image, const media::Palette32& palette,
                   uint32_t* pixels, ptrdiff_t pitch_bytes, Size size, const Look& look, const MapRgb& map) {
  if (size.w <= 0 || size.h <= 0) return;
  // The plan must be set before scale runs, and for the same sizes.
  scaler.plan(image.width, image.height, size.w, size.h, look.scaling == Scaling::Nearest);
  scaler.scale(image, palette, pixels, pitch_bytes);
  // Comes after scaling, which would otherwise paint over the text. Without a colour mapping the
  // overlay is left out, as calling an empty std::function throws.
  if (!look.overlay.empty() && map) paint_overlay(look.overlay, pixels, pitch_bytes, size, map);
}

Rect paint_window(media::SharpScaler& scaler, const media::IndexedImage& image, const media::Palette32& palette,
                  uint32_t black, uint32_t* pixels, ptrdiff_t pitch_bytes, Size out, bool with_bars, const Look& look,
                  const MapRgb& map) {
  const Rect area = picture_rect(look.scaling, {image.width, image.height}, out);
  auto row = [&](int y) { return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + y * pitch_bytes); };
  // Without bars, pixels outside the picture keep what they held. With an area 960 wide at x 160
  // in a 1280 wide output, columns 0 to 159 and 1120 to 1279 turn black.
  if (with_bars) {
    for (int y = 0; y < out.h; ++y) {
      uint32_t* r = row(y);
      if (y < area.y || y >= area.y + area.h) {
        std::fill(r, r + out.w, black);
      } else {
        std::fill(r, r + area.x, black);
        std::fill(r + area.x + area.w, r + out.w, black);
      }
    }
  }
  // Tested after the bars, so an output with no room for the picture is still blackened.
  if (area.w <= 0 || area.h <= 0) return area;
  // Starts at the picture's corner but keeps the whole output's pitch; the overlay's grid thus
  // spreads over the picture, not the bars.
  paint_picture(scaler, image, palette, row(area.y) + area.x, pitch_bytes, {area.w, area.h}, look, map);
  return area;
}

}  // namespace desktop
