// Creative's voice file: writing the show's sample files and reading any
// voice file back to plain samples.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "format/voice_blocks.h"

namespace authoring {

inline constexpr char kVoiceSignature[] = "Creative Voice File\x1A";  // 20 bytes
inline constexpr uint16_t kVoiceVersion = 0x010A;
// The header's check word: the version's complement plus 1234h.
inline constexpr uint16_t voice_check_word(uint16_t version) {
  return static_cast<uint16_t>(~version + 0x1234);
}

// The sound card's time constant for a rate: 256 - 1,000,000 / rate.
uint8_t time_constant_for_rate(uint32_t rate_hz);

// A sample file as the show needs it: header, one unpacked 8-bit sound data
// block at `rate_hz`, terminator.
std::vector<uint8_t> make_sample_file(std::span<const uint8_t> samples, uint32_t rate_hz);

// The fields of a voice file's 26-byte header.
struct VoiceHeader {
  bool signature_ok = false;
  uint16_t first_block = 0;
  uint16_t version = 0;
  uint16_t check = 0;
};
// False when the file is shorter than a header.
bool read_voice_header(std::span<const uint8_t> file, VoiceHeader& header);
// Whether the file begins with the voice file signature.
bool is_voice_file(std::span<const uint8_t> file);

// A voice file played out: interleaved signed 16-bit frames at one rate.
struct DecodedVoice {
  uint32_t rate_hz = 0;
  uint16_t channels = 1;
  std::vector<int16_t> frames;  // channels values per frame
  format::VoiceWalk walk;
  std::vector<std::string> warnings;
};

// Reads every block of a voice file (sound data, continuation, silence,
// marker, text, repeat, end repeat, extended, new format, terminator or none).
// Segments at other rates are resampled to the first sound's rate; packed
// (ADPCM) data is decoded. Returns false with `error` set when the file is
// not a voice file or holds nothing to play.
bool decode_voice_file(std::span<const uint8_t> file, DecodedVoice& out, std::string& error);

}  // namespace authoring
