// unpack-sample's reader: any voice file is decoded within its bytes, or
// refused, and never makes more WAV than the limits allow.
#include <cstddef>
#include <cstdint>
#include <string>

#include "authoring/input_limits.h"
#include "authoring/voice_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  authoring::DecodedVoice voice;
  std::string error;
  if (!authoring::decode_voice_file({data, size}, voice, error)) return 0;
  if (voice.frames.size() * 2 > authoring::kMostWavDataBytes) __builtin_trap();
  if (voice.frames.size() % voice.channels != 0) __builtin_trap();
  return 0;
}
