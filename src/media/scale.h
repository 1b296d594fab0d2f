// Scaling for a 4:3 display, as the window and the screenshots show it.
#pragma once
#include "media/image.h"

namespace media {

// Sharp: nearest neighbour up to the largest whole multiple that fits, then
// linear to exactly width x height.
RgbImage scale_sharp(const RgbImage& image, int width, int height);

}  // namespace media
