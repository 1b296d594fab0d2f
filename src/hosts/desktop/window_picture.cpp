/*
 * Fills the bars around the 4:3 area if asked, then scales the picture straight into the caller's
 * pixels, with no buffer between.
 */
#include "hosts/desktop/window_picture.h"

#include <algorithm>

namespace desktop {

Rect paint_window(media::SharpScaler& scaler, const media::IndexedImage& image, const media::Palette32& palette,
                  uint32_t black, uint32_t* pixels, ptrdiff_t pitch_bytes, Size out, bool with_bars) {
  const Rect area = fit_4x3(out.w, out.h);
  auto row = [&](int y) { return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + y * pitch_bytes); };
  if (with_bars) {
    for (int y = 0; y < out.h; ++y) {
      uint32_t* r = row(y);
      if (y < area.y || y >= area.y + area.h) {
        // Rows above and below the area are all bar; the others get only their left and right
        // ends, leaving the picture's pixels to the scaler.
        std::fill(r, r + out.w, black);
      } else {
        std::fill(r, r + area.x, black);
        std::fill(r + area.x + area.w, r + out.w, black);
      }
    }
  }
  if (area.w <= 0 || area.h <= 0) return area;
  scaler.plan(image.width, image.height, area.w, area.h);
  scaler.scale(image, palette, row(area.y) + area.x, pitch_bytes);
  return area;
}

}  // namespace desktop
