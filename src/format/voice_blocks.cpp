#include "format/voice_blocks.h"

#include <algorithm>

namespace format {

uint64_t VoiceSegment::duration_ns() const {
  if (period_den == 0) return 0;
  // frames < 2^24 and period_num < 2^34 here, so the product fits 64 bits.
  return static_cast<uint64_t>(frames) * period_num / period_den;
}

uint32_t VoiceSegment::rate_hz() const {
  if (period_num == 0) return 0;
  return static_cast<uint32_t>((1'000'000'000ull * period_den + period_num / 2) / period_num);
}

namespace {

uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t le24(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }
uint32_t le32(const uint8_t* p) { return le24(p) | (static_cast<uint32_t>(p[3]) << 24); }

// The format that a continuation block goes on with.
struct SoundFormat {
  bool known = false;
  uint16_t channels = 1;
  uint16_t bits = 8;
  uint16_t codec = kPcm8;
  uint64_t period_num = 0;  // ns per frame, as a fraction
  uint64_t period_den = 1;
};

// Sample frames that `bytes` of data hold. A packed block begins with one
// plain reference byte; its continuations do not.
uint32_t frames_of(const SoundFormat& f, size_t bytes, bool first_of_packed) {
  switch (f.codec) {
    case kPcm8: return static_cast<uint32_t>(bytes / f.channels);
    case kPcm16: return static_cast<uint32_t>(bytes / (2u * f.channels));
    case kAdpcm4:
    case kAdpcm26:
    case kAdpcm2: {
      const uint32_t per_byte = f.codec == kAdpcm4 ? 2 : f.codec == kAdpcm26 ? 3 : 4;
      if (bytes == 0) return 0;
      return first_of_packed ? 1 + static_cast<uint32_t>(bytes - 1) * per_byte
                             : static_cast<uint32_t>(bytes) * per_byte;
    }
    default: return 0;
  }
}

// The chain read block by block. Each block type is one small step; the
// loop only reads headers, dispatches and moves on.
class Walker {
 public:
  Walker(const uint8_t* chain, size_t available, size_t max_segments)
      : chain_(chain), available_(chain ? available : 0), max_segments_(max_segments),
        max_steps_(static_cast<uint64_t>(max_segments) * 16 + 1024) {}

  VoiceWalk run() {
    while (true) {
      // Blocks walked are counted, so that a chain of repeated empty
      // sections still ends.
      if (++steps_ > max_steps_) return finish(VoiceWalk::TooLong);
      Block block;
      switch (read_block(block)) {
        case BlockRead::Terminator: return finish(VoiceWalk::Terminated);
        case BlockRead::OutOfData: return finish(VoiceWalk::OutOfData);
        case BlockRead::Block: break;
      }
      const Step step = take(block);
      if (step == Step::Stop) return std::move(walk_);
      if (step == Step::Jumped) continue;
      if (block.truncated) return finish(VoiceWalk::OutOfData);
      pos_ = block.body + block.length;
    }
  }

 private:
  struct Block {
    uint8_t type = 0;
    size_t length = 0;  // as the header says
    size_t body = 0;    // offset of the body in the chain
    size_t have = 0;    // bytes of the body within the span
    bool truncated = false;
    const uint8_t* bytes = nullptr;
  };
  enum class BlockRead { Terminator, OutOfData, Block };
  enum class Step { Next, Jumped, Stop };

  VoiceWalk finish(VoiceWalk::End end) {
    walk_.end = end;
    return std::move(walk_);
  }

  BlockRead read_block(Block& block) const {
    if (pos_ >= available_) return BlockRead::OutOfData;
    block.type = chain_[pos_];
    if (block.type == kTerminator) return BlockRead::Terminator;
    if (available_ - pos_ < 4) return BlockRead::OutOfData;
    block.length = le24(chain_ + pos_ + 1);
    block.body = pos_ + 4;
    // A block that runs past the bytes available keeps what is there: a
    // driver would play on into whatever memory follows, a reader stops.
    block.have = std::min(block.length, available_ - block.body);
    block.truncated = block.have < block.length;
    block.bytes = chain_ + block.body;
    return BlockRead::Block;
  }

  Step take(const Block& b) {
    switch (b.type) {
      case kSoundData: return sound_data(b);
      case kContinuation: return continuation(b);
      case kSilence: return silence(b);
      case kMarker:
        if (b.have >= 2) walk_.markers.push_back(static_cast<uint16_t>(le16(b.bytes)));
        return Step::Next;
      case kText: {
        const uint8_t* end = std::find(b.bytes, b.bytes + b.have, uint8_t{0});
        walk_.texts.emplace_back(reinterpret_cast<const char*>(b.bytes), reinterpret_cast<const char*>(end));
        return Step::Next;
      }
      case kRepeat: return repeat(b);
      case kEndRepeat: return end_repeat();
      case kExtended: return extended(b);
      case kNewFormat: return new_format(b);
      default: return Step::Next;  // unknown blocks are stepped over by their length
    }
  }

  // A sound segment of `bytes` data bytes at `offset` in the format `f`.
  static VoiceSegment sound_segment(const SoundFormat& f, size_t offset, size_t bytes, bool first_block) {
    VoiceSegment s;
    s.kind = VoiceSegment::Sound;
    s.channels = f.channels;
    s.bits = f.bits;
    s.codec = f.codec;
    s.data_offset = offset;
    s.data_bytes = bytes;
    s.frames = frames_of(f, bytes, first_block && f.codec != kPcm8 && f.codec != kPcm16);
    s.period_num = f.period_num;
    s.period_den = f.period_den;
    return s;
  }

  Step add(const VoiceSegment& s) {
    if (walk_.segments.size() >= max_segments_) {
      walk_.end = VoiceWalk::TooLong;
      return Step::Stop;
    }
    walk_.segments.push_back(s);
    return Step::Next;
  }

  Step sound_data(const Block& b) {
    if (b.have < 2) return Step::Next;
    SoundFormat f;
    f.known = true;
    if (have_extended_) {
      f = extended_;
      have_extended_ = false;
    } else {
      f.codec = b.bytes[1];  // the pack method; b.bytes[0] is the time constant
      f.period_num = (256u - b.bytes[0]) * 1000u;
      f.period_den = 1;
    }
    current_ = f;
    return add(sound_segment(f, b.body + 2, b.have - 2, true));
  }

  Step continuation(const Block& b) {
    if (!current_.known) return Step::Next;  // no format to go on with
    return add(sound_segment(current_, b.body, b.have, false));
  }

  Step silence(const Block& b) {
    if (b.have < 3) return Step::Next;
    VoiceSegment s;
    s.kind = VoiceSegment::Silence;
    s.frames = le16(b.bytes) + 1;
    s.period_num = (256u - b.bytes[2]) * 1000u;
    s.period_den = 1;
    return add(s);
  }

  Step repeat(const Block& b) {
    if (b.have < 2) return Step::Next;
    const uint32_t count = le16(b.bytes);
    in_repeat_ = true;
    repeat_body_ = b.body + b.length;
    repeat_endless_ = count == 0xFFFF;
    repeats_left_ = count;  // the body plays count + 1 times
    repeat_first_segment_ = walk_.segments.size();
    return Step::Next;
  }

  Step end_repeat() {
    if (!in_repeat_) return Step::Next;
    if (repeat_endless_) {
      walk_.end = VoiceWalk::EndlessRepeat;
      walk_.loop_from = repeat_first_segment_;
      return Step::Stop;
    }
    if (repeats_left_ > 0) {
      --repeats_left_;
      pos_ = repeat_body_;
      return Step::Jumped;
    }
    in_repeat_ = false;
    return Step::Next;
  }

  Step extended(const Block& b) {
    if (b.have < 4) return Step::Next;
    const uint32_t tc16 = le16(b.bytes);
    const uint16_t channels = b.bytes[3] ? 2 : 1;
    extended_ = SoundFormat{};
    extended_.known = true;
    extended_.codec = b.bytes[2];
    extended_.channels = channels;
    // The time constant counts bytes of all channels together.
    extended_.period_num = static_cast<uint64_t>(65536u - tc16) * 1000u * channels;
    extended_.period_den = 256;
    have_extended_ = true;
    return Step::Next;
  }

  Step new_format(const Block& b) {
    if (b.have < 12) return Step::Next;
    const uint32_t rate = le32(b.bytes);
    const uint8_t channels = b.bytes[5];
    if (rate == 0 || channels == 0) return Step::Next;
    SoundFormat f;
    f.known = true;
    f.bits = b.bytes[4];
    f.channels = channels;
    f.codec = static_cast<uint16_t>(le16(b.bytes + 6));
    f.period_num = 1'000'000'000ull;
    f.period_den = rate;
    current_ = f;
    have_extended_ = false;
    return add(sound_segment(f, b.body + 12, b.have - 12, true));
  }

  const uint8_t* chain_;
  size_t available_;
  size_t max_segments_;
  uint64_t max_steps_;
  uint64_t steps_ = 0;
  size_t pos_ = 0;
  VoiceWalk walk_;

  SoundFormat current_;  // what a continuation block plays with
  bool have_extended_ = false;
  SoundFormat extended_;  // set by block 8 for the next sound data block

  bool in_repeat_ = false;
  size_t repeat_body_ = 0;     // offset of the block after the repeat block
  uint32_t repeats_left_ = 0;  // further passes over the body
  bool repeat_endless_ = false;
  size_t repeat_first_segment_ = 0;
};

}  // namespace

VoiceWalk walk_voice_chain(const uint8_t* chain, size_t available, size_t max_segments) {
  return Walker(chain, available, max_segments).run();
}

}  // namespace format
