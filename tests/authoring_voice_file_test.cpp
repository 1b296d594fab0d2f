// Writing the show's sample files and reading voice files back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "authoring/image_io.h"
#include "authoring/voice_file.h"

#include "scratch_dir.h"

namespace {

// Checks the sample-file writer byte by byte, then feeds the reader block chains built by hand.
// The writer also supplies the header for those chains: voice_file keeps its first 26 bytes and
// appends blocks made with block and joined with operator+. Two tests share reader_cases, one
// comparing decoded frames with expected values from s16, the other comparing the rows marked for
// it with sox. The last test damages the header or leaves out the sound and expects a refusal.
TEST(VoiceFile, SampleFileHasTheLayoutTheShowLoads) {
  const std::vector<uint8_t> samples = {0x80, 0x00, 0xFF, 0x7F, 0x81};
  const auto f = authoring::make_sample_file(samples, 8000);
  // 33 is 26 bytes of header, 4 of block type and length, 2 of time constant and packing, and 1
  // terminator, so five samples make 38.
  ASSERT_EQ(f.size(), 33u + samples.size());
  EXPECT_EQ(std::string(f.begin(), f.begin() + 20), std::string("Creative Voice File\x1A"));
  const std::vector<uint8_t> header_tail = {26, 0, 0x0A, 0x01, 0x29, 0x11};  // offset, version, ~version + 1234h
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 20, f.begin() + 26), header_tail);
  const std::vector<uint8_t> block = {1, 7, 0, 0, 131, 0};  // type, length n + 2, tc 256 - 125, unpacked
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 26, f.begin() + 32), block);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 32, f.end() - 1), samples);  // what the D/A path loads
  EXPECT_EQ(f.back(), 0);
}

// A voice file around a hand-made chain.
std::vector<uint8_t> voice_file(const std::vector<uint8_t>& chain) {
  auto f = authoring::make_sample_file({}, 8000);
  // Cuts off the writer's empty sound block and terminator. The header's offset is 26, so the
  // reader starts at whatever chain is appended, and the chain brings its own terminator or none.
  f.resize(26);
  f.insert(f.end(), chain.begin(), chain.end());
  return f;
}
std::vector<uint8_t> block(uint8_t type, std::vector<uint8_t> body) {
  // The size is read while the list is built, before the insert grows body, so it counts the body
  // alone, low byte first: block(1, {131, 0, 10, 20, 30}) starts 1, 5, 0, 0.
  body.insert(body.begin(), {type, uint8_t(body.size()), uint8_t(body.size() >> 8), uint8_t(body.size() >> 16)});
  return body;
}
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Unsigned 8-bit values as the reader's signed 16-bit output.
std::vector<int16_t> s16(std::vector<uint8_t> u8) {
  std::vector<int16_t> out;
  // 10 becomes (10 - 128) * 256 = -30208 and 128 becomes 0; the whole range is -32768 to 32512, so
  // the cast loses nothing.
  for (uint8_t v : u8) out.push_back(static_cast<int16_t>((v - 128) * 256));
  return out;
}

struct ReaderCase {
  const char* name;
  std::vector<uint8_t> chain;
  std::vector<int16_t> frames;
  // sox 14.4 writes one sample for any silence block, stops at a marker or
  // text block and plays repeats once, so those rows are ours alone.
  bool sox_agrees;
};

std::vector<ReaderCase> reader_cases() {
  // Time constant 131 means 1000000 / (256 - 131) = 8000 Hz. A silence block stores its length
  // less one, so {2, 0, 131} gives three frames of 128; a repeat count of 2 means three plays in
  // all.
  const auto sound = block(1, {131, 0, 10, 20, 30});
  return {
      {"sound then silence", sound + block(3, {2, 0, 131}) + std::vector<uint8_t>{0}, s16({10, 20, 30, 128, 128, 128}), false},
      {"marker and text between", sound + block(4, {1, 0}) + block(5, {'x', 0}) + block(2, {40, 50}) + std::vector<uint8_t>{0},
       s16({10, 20, 30, 40, 50}), false},
      {"continuation", sound + block(2, {40}) + block(2, {50, 60}) + std::vector<uint8_t>{0}, s16({10, 20, 30, 40, 50, 60}), true},
      {"no terminator", sound, s16({10, 20, 30}), true},
      {"repeat twice more", block(6, {2, 0}) + block(1, {131, 0, 7}) + block(7, {}) + sound + std::vector<uint8_t>{0},
       s16({7, 7, 7, 10, 20, 30}), false},
  };
}

TEST(VoiceFile, ReaderPlaysEveryBlockType) {
  for (const auto& c : reader_cases()) {
    SCOPED_TRACE(c.name);
    authoring::DecodedVoice v;
    std::string err;
    ASSERT_TRUE(authoring::decode_voice_file(voice_file(c.chain), v, err)) << err;
    EXPECT_EQ(v.rate_hz, 8000u);
    EXPECT_EQ(v.frames, c.frames);
  }
}

TEST(VoiceFile, ReaderAgreesWithSox) {
  if (std::system("sox --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  const test_support::ScratchDir scratch("kelvra_voc");
  const auto& dir = scratch.path();
  for (const auto& c : reader_cases()) {
    if (!c.sox_agrees) continue;
    SCOPED_TRACE(c.name);
    std::string err;
    ASSERT_TRUE(authoring::write_file(dir / "in.voc", voice_file(c.chain), err)) << err;
    const std::string cmd = "sox -q " + (dir / "in.voc").string() + " -t raw -e signed -b 16 -L " +
                            (dir / "out.raw").string() + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<uint8_t> raw;
    ASSERT_TRUE(authoring::read_file(dir / "out.raw", authoring::kMostVoiceFileBytes, raw, err));
    std::vector<int16_t> sox_frames(raw.size() / 2);
    // Joined low byte first whatever the host's own order: bytes 00 8A make 8A00h, which is -30208
    // as a signed value, the frame for sample 10.
    for (size_t i = 0; i < sox_frames.size(); ++i) sox_frames[i] = static_cast<int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    EXPECT_EQ(sox_frames, c.frames);
  }
  std::filesystem::remove_all(dir);
}

TEST(VoiceFile, ReaderRefusesWhatIsNotAVoiceFile) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* says;
  };
  auto bad_offset = voice_file(block(1, {131, 0, 1}));
  // The offset's low byte goes from 26 to 255, past the end of this 33-byte file.
  bad_offset[20] = 0xFF;
  auto bad_sig = voice_file(block(1, {131, 0, 1}));
  bad_sig[0] = 'c';
  const std::vector<Row> table = {
      {"too short", {1, 2, 3}, "shorter"},
      {"no signature", bad_sig, "signature"},
      {"first block outside", bad_offset, "outside"},
      {"nothing to play", voice_file(block(4, {1, 0}) + std::vector<uint8_t>{0}), "no sound"},
  };
  for (const auto& r : table) {
    SCOPED_TRACE(r.name);
    authoring::DecodedVoice v;
    std::string err;
    EXPECT_FALSE(authoring::decode_voice_file(r.bytes, v, err));
    EXPECT_NE(err.find(r.says), std::string::npos) << err;
  }
}

}  // namespace
