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


// PNG or JPEG by content, a JPEG turned as its EXIF orientation says (which
// goes to `orientation`, 1 for none). False with `error` set (one line naming
// the file and what to do) otherwise, and for a picture past the limits of
// input_limits.h. A damaged file read in part adds a line to `warnings`.
bool load_image(const std::filesystem::path& path, RgbImage& out, std::string& error,
                std::vector<std::string>* warnings = nullptr, int* orientation = nullptr);

// The EXIF orientation (1 to 8, 1 when absent) in a JPEG's APP1 payload.
int exif_orientation(std::span<const uint8_t> app1);
// A picture turned and mirrored from how it is stored to how it shows, for
// an EXIF orientation.
RgbImage oriented(const RgbImage& in, int orientation);
// What oriented() does, in words ("turned a quarter clockwise"); "" for 1.
std::string orientation_words(int orientation);
// Through the project's one PNG writer.
bool save_png(const std::filesystem::path& path, const RgbImage& image, std::string& error);

// Whole or not at all (files::write_whole), the system's reason in `error`.
bool write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error);

}  // namespace authoring
