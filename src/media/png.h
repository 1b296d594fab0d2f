// The one PNG writer of the project: screenshots, the tool's pictures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "media/image.h"

namespace media {

// Writes a PNG; on failure returns false, says why in `error` and leaves no
// partial file behind.
bool write_png(const std::string& path, const RgbImage& image, std::string* error);
// The same with an alpha channel: width x height x 4 bytes (the icon).
bool write_png_rgba(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                    std::string* error);

}  // namespace media
