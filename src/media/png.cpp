/*
 * Checks a picture's size, then encodes it to a file through libpng's simplified API. Both public
 * writers share one helper and differ only in bytes per pixel, 3 or 4. A failure returns false,
 * with the reason stored if the caller passed a string.
 */
#include "media/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace media {

namespace {

bool write_pixels(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels, int channels,
                  std::string* error) {
  auto failed = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // Tested before the file is opened, so a bad picture leaves an existing file untouched; 320x200
  // RGB must hold exactly 192000 bytes, as libpng is given no buffer length.
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height * channels) {
    return failed("cannot write " + path + ": image is " + std::to_string(width) + "x" + std::to_string(height) +
                  " with " + std::to_string(pixels.size()) + " bytes");
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return failed("cannot create " + path + ": " + std::strerror(errno));

  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // A row stride of 0 means rows are packed with no padding.
  const bool written = png_image_write_to_stdio(&png, file, 0, pixels.data(), 0, nullptr) != 0;
  // A failed write is libpng's "Write Error"; the system's reason is better.
  const int write_error = !written && std::ferror(file) ? errno : 0;
  // Copied before fclose, which can change errno.
  const std::string png_message = write_error ? std::strerror(write_error) : png.message;
  png_image_free(&png);
  // Closing flushes buffered bytes, so a full disk may show only here.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    // Leave no truncated picture behind, but never unlink a device.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(path, ignored)) std::filesystem::remove(path, ignored);
    return failed("cannot write " + path + ": " + (written ? std::string(std::strerror(errno)) : png_message));
  }
  return true;
}

}  // namespace

bool write_png(const std::string& path, const RgbImage& image, std::string* error) {
  return write_pixels(path, image.width, image.height, image.rgb, 3, error);
}

bool write_png_rgba(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                    std::string* error) {
  return write_pixels(path, width, height, rgba, 4, error);
}

}  // namespace media
