// The one PNG writer of the project: screenshots, the tool's pictures.
#pragma once
#include <string>

#include "media/image.h"

namespace media {

// Writes a PNG; on failure returns false, says why in `error` and leaves no
// partial file behind.
bool write_png(const std::string& path, const RgbImage& image, std::string* error);

}  // namespace media
