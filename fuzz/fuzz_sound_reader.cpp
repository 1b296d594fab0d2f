// pack-sample's reader: any sound file (WAV, FLAC, OGG, whatever libsndfile
// reads) is mixed to mono and resampled to 8000 Hz within the limits, or
// refused with a reason.
#include <cstddef>
#include <cstdint>
#include <string>

#include "authoring/audio.h"
#include "authoring/input_limits.h"
#include "format/show_files.h"
#include "small_show.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemoryFile file;
  file.hold({data, size});
  std::string error;
  const auto sound = authoring::load_mono(file.path(), format::dac_rate_hz, error);
  if (!sound && error.empty()) __builtin_trap();
  return 0;
}
