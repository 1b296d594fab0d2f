// Any voice block chain is walked within its bytes, with its repeats bounded.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/voice_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> chain(data, data + size);
  const format::VoiceWalk walk = format::walk_voice_chain(chain.data(), chain.size(), 4096);
  for (const auto& s : walk.segments) {
    if (s.kind == format::VoiceSegment::Sound && s.data_offset + s.data_bytes > chain.size()) __builtin_trap();
    (void)s.duration_ns();
  }
  return 0;
}
