/*
 * Bounded file reading, and the size test for pictures, against the limits of the header.
 */
#include "authoring/input_limits.h"

#include "files/whole_file.h"

namespace authoring {

bool read_file(const std::filesystem::path& path, size_t most_bytes, std::vector<uint8_t>& out,
               std::string& error) {
  auto bytes = files::read_whole(path, most_bytes, error);
  // A failed read leaves `out` empty, so nothing of an earlier read stays in it.
  out = bytes ? std::move(*bytes) : std::vector<uint8_t>{};
  return bytes.has_value();
}

bool picture_size_allowed(uint64_t width, uint64_t height, std::string& error) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height) + " pixels";
  if (width > kMostPictureSide || height > kMostPictureSide) {
    error = size + ", more than the " + std::to_string(kMostPictureSide) + " a side that a picture may have";
    return false;
  }
  // With both sides at most 16384 by now, the product is at most 2^28 and cannot wrap.
  if (width * height > kMostPicturePixels) {
    error = size + ", more than the " + std::to_string(kMostPicturePixels >> 20) + " megapixels a picture may have";
    return false;
  }
  return true;
}

}  // namespace authoring
