// The file that stands in for the Sound Blaster voice driver CT-VOICE.DRV.
// The emulated PC never executes driver code: a far call into the loaded
// image is answered by the PC's own driver, whatever the file holds; this
// one only says so, and its first byte is a far return, so on a real PC it
// does nothing harmful.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pc::voice {

inline constexpr char kVoiceDriverSignature[] = "\xCB" "KELVRA VOICE DRIVER STAND-IN 1\r\n\x1A";
inline constexpr size_t kVoiceDriverSignatureBytes = sizeof(kVoiceDriverSignature) - 1;

// The whole stand-in file.
inline std::vector<uint8_t> make_voice_driver_image() {
  std::vector<uint8_t> image(kVoiceDriverSignature, kVoiceDriverSignature + kVoiceDriverSignatureBytes);
  // Room the real driver's callers would expect an image to take.
  image.resize(512, 0);
  return image;
}

inline bool is_voice_driver_image(const uint8_t* bytes, size_t available) {
  return available >= kVoiceDriverSignatureBytes &&
         std::memcmp(bytes, kVoiceDriverSignature, kVoiceDriverSignatureBytes) == 0;
}

}  // namespace pc::voice
