// pack-picture's reader: any file, PNG or JPEG by its first bytes, is a
// picture within the limits or refused with a reason.
#include <cstddef>
#include <cstdint>
#include <string>

#include "authoring/image_io.h"
#include "authoring/input_limits.h"
#include "small_show.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemoryFile file;
  file.hold({data, size});
  authoring::RgbImage image;
  std::string error;
  if (!authoring::load_image(file.path(), image, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  const uint64_t w = static_cast<uint64_t>(image.width), h = static_cast<uint64_t>(image.height);
  if (w > authoring::kMostPictureSide || h > authoring::kMostPictureSide || image.rgb.size() != w * h * 3)
    __builtin_trap();
  return 0;
}
