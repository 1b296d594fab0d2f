/*
 * Encodes packed 8-bit RGB or RGBA pixels as a PNG in memory with libpng, then hands the finished
 * bytes to a whole-file writer. Both public functions go through write_pixels, which passes 3 or 4
 * channels to the encoder. Encoding comes before the file is opened, so a picture that fails to
 * encode never touches the path.
 */
#include "media/png.h"

#include <png.h>

#include <cstring>

#include "files/whole_file.h"

namespace media {

namespace {

bool encode_pixels(int width, int height, const std::vector<uint8_t>& pixels, int channels, std::vector<uint8_t>& out,
                   std::string& error) {
  // libpng is given no buffer length and would read past a short one, so the size must match
  // exactly: 320x200 RGB needs 192000 bytes. The cast makes the product size_t, not int.
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height * channels) {
    error = "image is " + std::to_string(width) + "x" + std::to_string(height) + " with " +
            std::to_string(pixels.size()) + " bytes";
    return false;
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // First the size it needs, then the picture.
  png_alloc_size_t bytes = 0;
  // A null buffer makes libpng report only the size; stride 0 means rows without padding.
  bool ok = png_image_write_to_memory(&png, nullptr, &bytes, 0, pixels.data(), 0, nullptr) != 0;
  if (ok) {
    out.resize(bytes);
    ok = png_image_write_to_memory(&png, out.data(), &bytes, 0, pixels.data(), 0, nullptr) != 0;
    // The second call sets bytes to the length written; a failure leaves out empty.
    out.resize(ok ? bytes : 0);
  }
  if (!ok) error = png.message;
  png_image_free(&png);
  return ok;
}

bool write_pixels(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels, int channels,
                  std::string* error, bool replace, bool sync) {
  std::vector<uint8_t> png;
  std::string why;
  if (!encode_pixels(width, height, pixels, channels, png, why)) {
    if (error) *error = "cannot write " + path + ": " + why;
    return false;
  }
  files::WholeFileWriter out;
  if (!out.open(path, why)) {
    if (error) *error = why;
    return false;
  }
  out.write(png);  // a failed write's reason comes out of commit
  if (!out.commit(why, replace, sync)) {
    if (error) *error = why;
    return false;
  }
  return true;
}

}  // namespace

bool write_png(const std::string& path, const RgbImage& image, std::string* error, bool replace, bool sync) {
  return write_pixels(path, image.width, image.height, image.rgb, 3, error, replace, sync);
}

bool write_png_rgba(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                    std::string* error) {
  return write_pixels(path, width, height, rgba, 4, error, true, true);
}

}  // namespace media
