#include "media/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace media {

bool write_png(const std::string& path, const RgbImage& image, std::string* error) {
  auto failed = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
    return failed("cannot write " + path + ": image is " + std::to_string(image.width) + "x" +
                  std::to_string(image.height) + " with " + std::to_string(image.rgb.size()) + " bytes");
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return failed("cannot create " + path + ": " + std::strerror(errno));

  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  const bool written = png_image_write_to_stdio(&png, file, 0, image.rgb.data(), 0, nullptr) != 0;
  const std::string png_message = png.message;
  png_image_free(&png);
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    // Leave no truncated picture behind, but never unlink a device.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(path, ignored)) std::filesystem::remove(path, ignored);
    return failed("cannot write " + path + ": " + (written ? std::string(std::strerror(errno)) : png_message));
  }
  return true;
}

}  // namespace media
