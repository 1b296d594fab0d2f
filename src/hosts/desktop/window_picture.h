// What the window shows, in 32-bit pixels: the picture sharp-scaled into the
// largest 4:3 area, black bars around it. Both presentation paths draw it
// here, so both show exactly media::scale_sharp's pixels.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hosts/desktop/geometry.h"
#include "media/image.h"
#include "media/sharp_scaler.h"

namespace desktop {

// Paints an `out` sized image at `pixels` (rows `pitch_bytes` apart): the
// picture in its 4:3 area and, with `with_bars`, `black` around it (a
// surface that was just resized holds anything). Returns the area.
Rect paint_window(media::SharpScaler& scaler, const media::IndexedImage& image, const media::Palette32& palette,
                  uint32_t black, uint32_t* pixels, ptrdiff_t pitch_bytes, Size out, bool with_bars);

}  // namespace desktop
