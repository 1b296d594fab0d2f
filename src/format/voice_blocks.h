// The voice data block chain of Creative's voice file format, as the voice
// driver plays it from memory and as kelvra-tool reads it from a file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace format {

// Block types.
enum VoiceBlockType : uint8_t {
  kTerminator = 0,
  kSoundData = 1,
  kContinuation = 2,
  kSilence = 3,
  kMarker = 4,
  kText = 5,
  kRepeat = 6,
  kEndRepeat = 7,
  kExtended = 8,
  kNewFormat = 9,
};

// Codecs of a sound data (type 1), continuation or new-format block.
enum VoiceCodec : uint16_t {
  kPcm8 = 0,          // unsigned 8 bit
  kAdpcm4 = 1,
  kAdpcm26 = 2,
  kAdpcm2 = 3,
  kPcm16 = 4,         // signed 16 bit little-endian (new format only)
};

// One stretch of output, in the order it is played, repeats unrolled.
struct VoiceSegment {
  enum Kind { Sound, Silence } kind = Sound;
  uint32_t frames = 0;        // sample frames (one byte each for mono 8 bit)
  uint16_t channels = 1;
  uint16_t bits = 8;
  uint16_t codec = kPcm8;
  size_t data_offset = 0;     // Sound: offset of the first data byte in the chain
  size_t data_bytes = 0;      // Sound: bytes of data
  // Nanoseconds per frame as an exact fraction: period_num / period_den.
  uint64_t period_num = 0;
  uint64_t period_den = 1;

  // Length of the segment on the timeline, rounded down.
  uint64_t duration_ns() const;
  // Frames per second, rounded to the nearest.
  uint32_t rate_hz() const;
};

struct VoiceWalk {
  enum End {
    Terminated,      // a terminator block
    OutOfData,       // the chain ran past the bytes available (no terminator)
    EndlessRepeat,   // a repeat block with count FFFFh: `loop_from` onwards repeats for ever
    TooLong,         // unrolling repeats would pass the segment limit
  } end = Terminated;
  std::vector<VoiceSegment> segments;
  size_t loop_from = 0;            // EndlessRepeat: index of the first segment that repeats
  std::vector<uint16_t> markers;   // marker values in play order
  std::vector<std::string> texts;  // text blocks
};

// Walks the chain that begins at `chain` (the bytes after a voice file's
// 26-byte header, or what a driver is handed), reading no further than
// `available` bytes. Never reads outside the span, whatever the bytes say.
VoiceWalk walk_voice_chain(const uint8_t* chain, size_t available, size_t max_segments = 1u << 20);

}  // namespace format
