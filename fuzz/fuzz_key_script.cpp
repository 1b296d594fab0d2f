// Any key script and any duration (as --keys and --shot-at take them) is
// parsed or refused, never overflowing: every key lies within 100 years and
// the keys come in time order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/keys/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto d = keys::parse_duration(text); d && (*d < 0 || *d > keys::kLongestDelay)) __builtin_trap();
  std::vector<pc::ScriptedKey> keys;
  std::string error;
  if (!keys::parse_key_script(text, keys, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  pc::Nanos last = 0;
  for (const auto& k : keys) {
    if (k.at < last || k.at > keys::kLongestDelay) __builtin_trap();
    last = k.at;
  }
  return 0;
}
