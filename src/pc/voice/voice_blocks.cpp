#include "pc/voice/voice_blocks.h"

#include <algorithm>

namespace voc {

uint64_t Segment::duration_ns() const {
  if (period_den == 0) return 0;
  // frames < 2^24 and period_num < 2^34 here, so the product fits 64 bits.
  return static_cast<uint64_t>(frames) * period_num / period_den;
}

uint32_t Segment::rate_hz() const {
  if (period_num == 0) return 0;
  return static_cast<uint32_t>((1'000'000'000ull * period_den + period_num / 2) / period_num);
}

namespace {

uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t le24(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }
uint32_t le32(const uint8_t* p) { return le24(p) | (static_cast<uint32_t>(p[3]) << 24); }

// The format that a continuation block goes on with.
struct Format {
  bool known = false;
  uint16_t channels = 1;
  uint16_t bits = 8;
  uint16_t codec = kPcm8;
  uint64_t period_num = 0;  // ns per frame, as a fraction
  uint64_t period_den = 1;
};

// Sample frames that `bytes` of data hold. A packed block begins with one
// plain reference byte; its continuations do not.
uint32_t frames_of(const Format& f, size_t bytes, bool first_of_packed) {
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

}  // namespace

Walk walk_chain(const uint8_t* chain, size_t available, size_t max_segments) {
  Walk w;
  if (chain == nullptr) available = 0;
  // Blocks walked, so that a chain of repeated empty sections still ends.
  const uint64_t max_steps = static_cast<uint64_t>(max_segments) * 16 + 1024;
  uint64_t steps = 0;

  Format current;            // what a continuation block plays with
  bool have_extended = false;
  Format extended;           // set by block 8 for the next sound data block

  bool in_repeat = false;
  size_t repeat_body = 0;    // offset of the block after the repeat block
  uint32_t repeats_left = 0; // further passes over the body
  bool repeat_endless = false;
  size_t repeat_first_segment = 0;

  size_t pos = 0;
  auto add = [&](const Segment& s) -> bool {
    if (w.segments.size() >= max_segments) {
      w.end = Walk::TooLong;
      return false;
    }
    w.segments.push_back(s);
    return true;
  };

  while (true) {
    if (++steps > max_steps) {
      w.end = Walk::TooLong;
      return w;
    }
    if (pos >= available) {
      w.end = Walk::OutOfData;
      return w;
    }
    const uint8_t type = chain[pos];
    if (type == kTerminator) {
      w.end = Walk::Terminated;
      return w;
    }
    if (available - pos < 4) {
      w.end = Walk::OutOfData;
      return w;
    }
    const size_t length = le24(chain + pos + 1);
    const size_t body = pos + 4;
    // A block that runs past the bytes available keeps what is there: a
    // driver would play on into whatever memory follows, a reader stops.
    const size_t have = std::min(length, available - body);
    const bool truncated = have < length;
    const uint8_t* b = chain + body;

    switch (type) {
      case kSoundData: {
        if (have < 2) break;
        Format f;
        f.known = true;
        if (have_extended) {
          f = extended;
          have_extended = false;
        } else {
          const uint8_t tc = b[0];
          const uint8_t pack = b[1];
          f.codec = pack;
          f.period_num = (256u - tc) * 1000u;
          f.period_den = 1;
        }
        current = f;
        Segment s;
        s.kind = Segment::Sound;
        s.channels = f.channels;
        s.bits = f.bits;
        s.codec = f.codec;
        s.data_offset = body + 2;
        s.data_bytes = have - 2;
        s.frames = frames_of(f, s.data_bytes, f.codec != kPcm8 && f.codec != kPcm16);
        s.period_num = f.period_num;
        s.period_den = f.period_den;
        if (!add(s)) return w;
        break;
      }
      case kContinuation: {
        if (!current.known) break;  // no format to go on with
        Segment s;
        s.kind = Segment::Sound;
        s.channels = current.channels;
        s.bits = current.bits;
        s.codec = current.codec;
        s.data_offset = body;
        s.data_bytes = have;
        s.frames = frames_of(current, have, false);
        s.period_num = current.period_num;
        s.period_den = current.period_den;
        if (!add(s)) return w;
        break;
      }
      case kSilence: {
        if (have < 3) break;
        Segment s;
        s.kind = Segment::Silence;
        s.frames = le16(b) + 1;
        s.period_num = (256u - b[2]) * 1000u;
        s.period_den = 1;
        if (!add(s)) return w;
        break;
      }
      case kMarker:
        if (have >= 2) w.markers.push_back(static_cast<uint16_t>(le16(b)));
        break;
      case kText: {
        const uint8_t* end = std::find(b, b + have, uint8_t{0});
        w.texts.emplace_back(reinterpret_cast<const char*>(b), reinterpret_cast<const char*>(end));
        break;
      }
      case kRepeat: {
        if (have < 2) break;
        const uint32_t count = le16(b);
        in_repeat = true;
        repeat_body = body + length;
        repeat_endless = count == 0xFFFF;
        repeats_left = count;  // the body plays count + 1 times
        repeat_first_segment = w.segments.size();
        break;
      }
      case kEndRepeat:
        if (in_repeat) {
          if (repeat_endless) {
            w.end = Walk::EndlessRepeat;
            w.loop_from = repeat_first_segment;
            return w;
          }
          if (repeats_left > 0) {
            --repeats_left;
            pos = repeat_body;
            continue;
          }
          in_repeat = false;
        }
        break;
      case kExtended: {
        if (have < 4) break;
        const uint32_t tc16 = le16(b);
        const uint8_t pack = b[2];
        const uint16_t channels = b[3] ? 2 : 1;
        extended = Format{};
        extended.known = true;
        extended.codec = pack;
        extended.channels = channels;
        // The time constant counts bytes of all channels together.
        extended.period_num = static_cast<uint64_t>(65536u - tc16) * 1000u * channels;
        extended.period_den = 256;
        have_extended = true;
        break;
      }
      case kNewFormat: {
        if (have < 12) break;
        const uint32_t rate = le32(b);
        const uint8_t bits = b[4];
        const uint8_t channels = b[5];
        const uint16_t codec = static_cast<uint16_t>(le16(b + 6));
        if (rate == 0 || channels == 0) break;
        Format f;
        f.known = true;
        f.bits = bits;
        f.channels = channels;
        f.codec = codec;
        f.period_num = 1'000'000'000ull;
        f.period_den = rate;
        current = f;
        have_extended = false;
        Segment s;
        s.kind = Segment::Sound;
        s.channels = channels;
        s.bits = bits;
        s.codec = codec;
        s.data_offset = body + 12;
        s.data_bytes = have - 12;
        s.frames = frames_of(f, s.data_bytes, codec != kPcm8 && codec != kPcm16);
        s.period_num = f.period_num;
        s.period_den = f.period_den;
        if (!add(s)) return w;
        break;
      }
      default:
        break;  // unknown blocks are stepped over by their length
    }
    if (truncated) {
      w.end = Walk::OutOfData;
      return w;
    }
    pos = body + length;
  }
}

}  // namespace voc
