// The voice block chain walker, as the voice driver and the file reader use it.
#include "format/voice_blocks.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Builds a chain block by block.
struct Chain {
  // The raw bytes are open to the tests, so that one can cut a chain short at a chosen place.
  std::vector<uint8_t> b;
  // Writes the type, a 24-bit length with the low byte first, and the body; the length does not
  // count these four bytes. Returning the chain lets calls be strung together in file order.
  Chain& block(uint8_t type, std::vector<uint8_t> body) {
    b.push_back(type);
    const size_t n = body.size();
    b.push_back(static_cast<uint8_t>(n));
    b.push_back(static_cast<uint8_t>(n >> 8));
    b.push_back(static_cast<uint8_t>(n >> 16));
    b.insert(b.end(), body.begin(), body.end());
    return *this;
  }
  // The length covers the time constant and the pack byte too: 5 samples make a body of 7 bytes.
  // The samples count up from 0 and wrap after 255.
  Chain& sound(uint8_t tc, size_t bytes, uint8_t pack = 0) {
    std::vector<uint8_t> body = {tc, pack};
    for (size_t i = 0; i < bytes; ++i) body.push_back(static_cast<uint8_t>(i));
    return block(format::kSoundData, body);
  }
  // Carries samples but no rate or packing, so the walker has to remember those from an earlier
  // block.
  Chain& more(size_t bytes) { return block(format::kContinuation, std::vector<uint8_t>(bytes, 0x80)); }
  Chain& silence(uint16_t len, uint8_t tc) { return block(format::kSilence, {uint8_t(len), uint8_t(len >> 8), tc}); }
  Chain& marker(uint16_t v) { return block(format::kMarker, {uint8_t(v), uint8_t(v >> 8)}); }
  Chain& repeat(uint16_t count) { return block(format::kRepeat, {uint8_t(count), uint8_t(count >> 8)}); }
  Chain& end_repeat() { return block(format::kEndRepeat, {}); }
  Chain& extended(uint16_t tc16, uint8_t pack, bool stereo) {
    return block(format::kExtended, {uint8_t(tc16), uint8_t(tc16 >> 8), pack, uint8_t(stereo)});
  }
  Chain& new_format(uint32_t rate, uint8_t bits, uint8_t channels, uint16_t codec, size_t bytes) {
    // A 12-byte header comes before the samples: rate in four bytes, bits, channels, codec in two,
    // and four zeros.
    std::vector<uint8_t> body = {uint8_t(rate), uint8_t(rate >> 8), uint8_t(rate >> 16), uint8_t(rate >> 24),
                                 bits, channels, uint8_t(codec), uint8_t(codec >> 8), 0, 0, 0, 0};
    body.resize(body.size() + bytes, 0);
    return block(format::kNewFormat, body);
  }
  // The terminator is a lone byte without a length, so it cannot go through `block`.
  Chain& end() {
    b.push_back(format::kTerminator);
    return *this;
  }
  format::VoiceWalk walk(size_t max_segments = 1u << 20) const {
    // A heap copy of exactly the chain's size, so a sanitizer sees any overread.
    std::vector<uint8_t> exact(b);
    return format::walk_voice_chain(exact.data(), exact.size(), max_segments);
  }
};

TEST(VoiceBlocks, SoundDataTimeConstantGivesThePeriod) {
  const auto w = Chain().sound(131, 5).end().walk();
  ASSERT_EQ(w.end, format::VoiceWalk::Terminated);
  ASSERT_EQ(w.segments.size(), 1u);
  const auto& s = w.segments[0];
  EXPECT_EQ(s.kind, format::VoiceSegment::Sound);
  EXPECT_EQ(s.frames, 5u);
  // Four bytes of block header, then the time constant and the pack byte, put the first sample at
  // 6.
  EXPECT_EQ(s.data_offset, 6u);
  EXPECT_EQ(s.data_bytes, 5u);
  EXPECT_EQ(s.duration_ns(), 5u * 125'000u);  // (256 - 131) x 1000 ns per byte
  // 1,000,000 / (256 - 131) = 8000.
  EXPECT_EQ(s.rate_hz(), 8000u);
}

TEST(VoiceBlocks, SilenceIsLengthPlusOneFramesAtItsTimeConstant) {
  // A stored length of 255 means 256 frames; time constant 156 makes each 100,000 ns, so the
  // silence lasts 25.6 ms.
  const auto w = Chain().silence(0x00FF, 156).end().walk();
  ASSERT_EQ(w.segments.size(), 1u);
  EXPECT_EQ(w.segments[0].kind, format::VoiceSegment::Silence);
  EXPECT_EQ(w.segments[0].frames, 256u);
  EXPECT_EQ(w.segments[0].duration_ns(), 256u * 100'000u);
}

TEST(VoiceBlocks, ContinuationGoesOnWithTheLastFormat) {
  // The marker between the two blocks must not make the walker forget the format: the continuation
  // still runs at 1,000,000 / (256 - 156) = 10,000 Hz.
  const auto w = Chain().sound(156, 4).marker(7).more(10).end().walk();
  ASSERT_EQ(w.segments.size(), 2u);
  EXPECT_EQ(w.segments[1].frames, 10u);
  EXPECT_EQ(w.segments[1].rate_hz(), 10000u);
  EXPECT_EQ(w.markers, std::vector<uint16_t>{7});
  // Data of the continuation begins right after its 4-byte header.
  EXPECT_EQ(w.segments[1].data_offset, 4u + 6u + 4u + 2u + 4u);
}

TEST(VoiceBlocks, ContinuationWithNothingBeforeItIsSkipped) {
  // With no format to go on with, the block yields no segment, but the walk still steps over its
  // 10 bytes and finds the sound after it.
  const auto w = Chain().more(10).sound(131, 3).end().walk();
  ASSERT_EQ(w.segments.size(), 1u);
  EXPECT_EQ(w.segments[0].frames, 3u);
}

TEST(VoiceBlocks, RepeatPlaysItsSectionCountPlusOneTimes) {
  // A stored count of 2 gives three passes. The marker lies inside the section, so it is reported
  // once per pass as well.
  const auto w = Chain().sound(131, 1).repeat(2).marker(1).sound(131, 2).end_repeat().sound(131, 3).end().walk();
  ASSERT_EQ(w.end, format::VoiceWalk::Terminated);
  std::vector<uint32_t> frames;
  for (const auto& s : w.segments) frames.push_back(s.frames);
  EXPECT_EQ(frames, (std::vector<uint32_t>{1, 2, 2, 2, 3}));
  EXPECT_EQ(w.markers, (std::vector<uint16_t>{1, 1, 1}));
}

TEST(VoiceBlocks, RepeatCountFFFFIsEndless) {
  // The endless section is laid out once, not unrolled: one segment before it and two inside make
  // three. `loop_from` is the index of the segment where the section starts.
  const auto w = Chain().sound(131, 1).repeat(0xFFFF).sound(131, 2).silence(9, 131).end_repeat().end().walk();
  EXPECT_EQ(w.end, format::VoiceWalk::EndlessRepeat);
  ASSERT_EQ(w.segments.size(), 3u);
  EXPECT_EQ(w.loop_from, 1u);
}

TEST(VoiceBlocks, UnrollingPastTheLimitStops) {
  // 0xFFFE is the highest count that still ends and asks for 65,535 passes. The walk gives up at
  // its limit of 100 and keeps the segments made so far.
  const auto w = Chain().repeat(0xFFFE).sound(131, 1).end_repeat().end().walk(100);
  EXPECT_EQ(w.end, format::VoiceWalk::TooLong);
  EXPECT_EQ(w.segments.size(), 100u);
}

TEST(VoiceBlocks, ExtendedBlockSetsTheNextSoundBlockOnly) {
  // 16,000 Hz stereo: tc16 = 65536 - 256,000,000 / (2 x 16,000).
  const uint16_t tc16 = 65536 - 256'000'000 / (2 * 16000);
  // The first sound block's own time constant of 0 would mean about 3906 Hz in mono; the extended
  // block overrides it. The second has nothing before it to override 131, so it falls back to 8000
  // Hz mono.
  const auto w = Chain().extended(tc16, 0, true).sound(0, 8).sound(131, 8).end().walk();
  ASSERT_EQ(w.segments.size(), 2u);
  EXPECT_EQ(w.segments[0].channels, 2u);
  EXPECT_EQ(w.segments[0].frames, 4u);
  EXPECT_EQ(w.segments[0].rate_hz(), 16000u);
  // (65536 - tc16) x 1000 / 256 ns per byte, two bytes a frame.
  EXPECT_EQ(w.segments[0].duration_ns(), 4ull * 2 * (65536 - tc16) * 1000 / 256);
  EXPECT_EQ(w.segments[1].channels, 1u);
  EXPECT_EQ(w.segments[1].rate_hz(), 8000u);
}

TEST(VoiceBlocks, NewFormatHasItsOwnRateBitsAndChannels) {
  const auto w = Chain().new_format(44100, 16, 2, format::kPcm16, 400).more(40).end().walk();
  ASSERT_EQ(w.segments.size(), 2u);
  // A frame is two channels of two bytes, so 400 bytes hold 100 frames and the 40 of the
  // continuation hold 10.
  EXPECT_EQ(w.segments[0].frames, 100u);
  EXPECT_EQ(w.segments[0].bits, 16u);
  EXPECT_EQ(w.segments[0].rate_hz(), 44100u);
  // 4 bytes of block header and 12 of format header.
  EXPECT_EQ(w.segments[0].data_offset, 16u);
  EXPECT_EQ(w.segments[1].frames, 10u);
}

TEST(VoiceBlocks, TextAndUnknownBlocksAreSteppedOver) {
  Chain c;
  // The text's closing zero is not part of the string handed back. Type 42 is passed over by its
  // length alone, so the sound after it is still found.
  c.block(format::kText, {'h', 'i', 0}).block(42, {1, 2, 3}).sound(131, 2).end();
  const auto w = c.walk();
  EXPECT_EQ(w.end, format::VoiceWalk::Terminated);
  EXPECT_EQ(w.texts, std::vector<std::string>{"hi"});
  EXPECT_EQ(w.segments.size(), 1u);
}

TEST(VoiceBlocks, MissingTerminatorAndTruncatedBlocksEndOutOfData) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t segments;
    uint32_t frames;
  };
  // 16 bytes: 4 of header, 2 of format and 10 samples. Cutting 4 off leaves 6 samples, although
  // the block's length still claims all 10.
  const auto full = Chain().sound(131, 10).b;
  const std::vector<Row> table = {
      {"no terminator", full, 1, 10},
      {"cut inside the data", std::vector<uint8_t>(full.begin(), full.end() - 4), 1, 6},
      {"cut inside the block header", std::vector<uint8_t>(full.begin(), full.begin() + 2), 0, 0},
      {"empty", {}, 0, 0},
  };
  for (const auto& r : table) {
    SCOPED_TRACE(r.name);
    std::vector<uint8_t> exact = r.bytes;
    const auto w = format::walk_voice_chain(exact.data(), exact.size());
    EXPECT_EQ(w.end, format::VoiceWalk::OutOfData);
    ASSERT_EQ(w.segments.size(), r.segments);
    // A row without segments has no first one to look at.
    if (r.segments) {
      EXPECT_EQ(w.segments[0].frames, r.frames);
    }
  }
}

TEST(VoiceBlocks, AnyBytesStayInsideTheSpan) {
  // A fixed seed makes the same 3000 chains on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int t = 0; t < 3000; ++t) {
    std::vector<uint8_t> bytes(rng() % 64);
    // About a quarter of the bytes are drawn from 0 to 9, where the voice format has its block
    // types, so more chains get past the unknown-block path.
    for (auto& v : bytes) v = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 10 : rng());
    // The limit of 1000 segments keeps a random repeat count from unrolling at length.
    const auto w = format::walk_voice_chain(bytes.data(), bytes.size(), 1000);
    for (const auto& s : w.segments)
      if (s.kind == format::VoiceSegment::Sound) {
        // Silence is left out because it has no bytes in the chain to point at.
        ASSERT_LE(s.data_offset + s.data_bytes, bytes.size());
      }
  }
}

}  // namespace
