// The one PNG writer of the project: screenshots, the tool's pictures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "media/image.h"

namespace media {

// Writes a PNG whole or not at all (files::WholeFileWriter): on failure
// returns false, says why in `error` (the system's reason) and leaves what
// was at `path` as it was. With `replace` false a file already there is
// never replaced (the write fails with "File exists"); without `sync` the
// file is not synced to the disk (a frame of many, cheap to make again).
bool write_png(const std::string& path, const RgbImage& image, std::string* error, bool replace = true,
               bool sync = true);
// The same with an alpha channel: width x height x 4 bytes (the icon).
bool write_png_rgba(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                    std::string* error);

}  // namespace media
