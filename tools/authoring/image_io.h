// Reading pictures the user brings (PNG, JPEG) and writing PNG, plus small
// file helpers shared by the commands. Files are read through the bounded
// reader of input_limits.h.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "authoring/input_limits.h"
#include "media/image.h"

namespace authoring {

using RgbImage = media::RgbImage;


// PNG or JPEG by content. False with `error` set otherwise, and for a
// picture past the limits of input_limits.h.
bool load_image(const std::filesystem::path& path, RgbImage& out, std::string& error);
// Through the project's one PNG writer.
bool save_png(const std::filesystem::path& path, const RgbImage& image, std::string& error);

bool write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error);

}  // namespace authoring
