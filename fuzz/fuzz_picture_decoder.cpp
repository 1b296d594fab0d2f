// Any picture file, however damaged, decodes within its bytes and within the
// 64 KiB window.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/packbits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFF) return 0;
  // An exact-size copy, so that the sanitizer sees any read past the loaded bytes.
  std::vector<uint8_t> picture(data, data + size);
  std::vector<uint8_t> frame(format::frame_window_bytes);
  const uint32_t pixels = format::decode_picture_image(picture.data(), static_cast<uint16_t>(size), frame.data());
  if (pixels > format::screen_pixels + 127) __builtin_trap();
  return 0;
}
