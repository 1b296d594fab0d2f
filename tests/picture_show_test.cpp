// show_picture: the PackBits decode into the frame buffer and the fade-in's
// DAC traffic, paced by the retrace.
#include <gtest/gtest.h>

#include <cstring>

#include "picture/show_picture.h"
#include "picture/vga_access.h"
#include "pc/program_view.h"
#include "show_fixture.h"

namespace show_test {
namespace {

constexpr uint8_t kUntouched = 0xEE;

class PictureShow : public ShowTest {
 protected:
  void SetUp() override {
    ShowTest::SetUp();
    boot();
    picture::set_mode_13h();
    // Bytes past the screen keep what they held: mark the whole window.
    std::memset(m().memory.at(0xA0000, 0x10000), kUntouched, 0x10000);
    writes_.clear();
  }
  // Shows a picture file held in a fresh block; returns the frame buffer.
  const uint8_t* show(const std::vector<uint8_t>& file) {
    const pc::FarPtr buffer = pc::dos_alloc(52000);
    std::memcpy(pc::host_bytes(buffer, 52000), file.data(), file.size());
    // A stream that reads past the loaded bytes would see this.
    std::memset(pc::host_bytes(buffer, 52000) + file.size(), 129, 52000 - file.size());
    picture::show_picture(buffer, static_cast<uint16_t>(file.size()));
    return m().memory.at(0xA0000, 0x10000);
  }
};

// 128-pixel runs of colour 1 up to `pixels` (a multiple of 128 plus 2..128).
std::vector<uint8_t> runs_to(uint32_t pixels) {
  std::vector<uint8_t> s;
  while (pixels > 0) {
    const uint32_t n = std::min<uint32_t>(pixels, 128);
    s.push_back(static_cast<uint8_t>(257 - n));
    s.push_back(1);
    pixels -= n;
  }
  return s;
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(PictureShow, Decoder) {
  struct Pixels {
    uint32_t from, count;
    uint8_t value;
  };
  struct Row {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<Pixels> expect;
  };
  std::vector<uint8_t> literal128 = {127};
  for (int i = 0; i < 128; ++i) literal128.push_back(static_cast<uint8_t>(100 + i));
  const Row rows[] = {
      {"128 is a packet of its own", {128, 0, 65}, {{0, 1, 65}, {1, 63999, 0}}},
      {"0: one literal pixel", {0, 7}, {{0, 1, 7}, {1, 1, 0}}},
      {"127: 128 literal pixels", literal128, {{0, 1, 100}, {127, 1, 227}, {128, 1, 0}}},
      {"129: a run of 128", {129, 9}, {{0, 128, 9}, {128, 1, 0}}},
      {"255: a run of 2", {255, 9}, {{0, 2, 9}, {2, 1, 0}}},
      {"a run from the end of one row into the next",
       concat(runs_to(318), {251, 9}),
       {{317, 1, 1}, {318, 6, 9}, {324, 1, 0}}},
      {"a run that starts at pixel 63999 is carried out whole",
       concat(runs_to(63999), {129, 5, 0, 99}),
       {{63998, 1, 1}, {63999, 128, 5}, {64127, 1, kUntouched}}},
      {"a stream that reaches exactly 64000 reads no further",
       concat(runs_to(64000), {129, 5}),
       {{63999, 1, 1}, {64000, 1, kUntouched}}},
      {"a stream that ends early leaves colour 0", runs_to(1000), {{999, 1, 1}, {1000, 63000, 0}}},
      {"a literal cut short by the end of the file", {4, 1, 2}, {{0, 1, 1}, {1, 1, 2}, {2, 63998, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::memset(m().memory.at(0xA0000, 0x10000), kUntouched, 0x10000);
    const uint8_t* frame = show(picture_file(format::Palette{}, row.stream));
    for (const Pixels& p : row.expect)
      for (uint32_t i = p.from; i < p.from + p.count; ++i) ASSERT_EQ(frame[i], p.value) << "pixel " << i;
  }
}

TEST_F(PictureShow, FadeInRedThenGreenThenBlue) {
  const format::Palette target =
      palette_with({{5, {63, 63, 63}}, {6, {62, 62, 62}}, {7, {1, 0, 1}}, {200, {40, 20, 2}}});
  const pc::Nanos start = host_view().now();
  show(picture_file(target, solid_stream(5)));
  const pc::Nanos end = host_view().now();

  EXPECT_EQ(retraces_between(start, end), 384);

  // 96 steps of four chunks: index 0, 64, 128, 192, each at the end of a
  // retrace and followed by its 192 bytes.
  const std::vector<uint8_t> data = writes_to(0x3C9);
  ASSERT_EQ(data.size(), 96u * 768);
  int chunk = 0;
  for (const PortWrite& w : writes_to_ports({0x3C8})) {
    EXPECT_EQ(w.value, (chunk % 4) * 64) << "chunk " << chunk;
    EXPECT_EQ(w.at, pc::retrace_end_ns(pc::frame_at(w.at))) << "chunk " << chunk;
    ++chunk;
  }
  EXPECT_EQ(chunk, 96 * 4);
  // The first write of the call is all zero.
  for (int i = 0; i < 768; ++i) ASSERT_EQ(data[i], 0) << i;

  // Colour 5 step by step: each pass moves one channel 0, 2, 4, ..., 62; the
  // last advance of a pass shows with the first write of the next pass.
  for (int step = 0; step < 96; ++step) {
    const int pass = step / 32, i = step % 32;
    const uint8_t* c5 = &data[step * 768 + 15];
    const uint8_t moving = static_cast<uint8_t>(2 * i);
    EXPECT_EQ(c5[0], pass == 0 ? moving : 63) << step;
    EXPECT_EQ(c5[1], pass == 0 ? 0 : pass == 1 ? moving : 63) << step;
    EXPECT_EQ(c5[2], pass < 2 ? 0 : moving) << step;
  }

  // The DAC keeps the blue of the 31st advance.
  const auto dac = screen().dac;
  auto colour = [&](int c) { return std::array<uint8_t, 3>{dac[c * 3], dac[c * 3 + 1], dac[c * 3 + 2]}; };
  EXPECT_EQ(colour(5), (std::array<uint8_t, 3>{63, 63, 62}));
  EXPECT_EQ(colour(6), (std::array<uint8_t, 3>{62, 62, 62}));
  EXPECT_EQ(colour(7), (std::array<uint8_t, 3>{1, 0, 1}));
  EXPECT_EQ(colour(200), (std::array<uint8_t, 3>{40, 20, 2}));
  // A channel whose target is 0 is never written other than 0.
  for (int step = 0; step < 96; ++step) ASSERT_EQ(data[step * 768 + 7 * 3 + 1], 0);
  EXPECT_FALSE(screen().screen_off);
}

TEST_F(PictureShow, BlanksTheScreenWhileItClearsAndDecodes) {
  m().vga.seq[1] = 0x01;
  show(picture_file(format::Palette{}, solid_stream(3)));
  // Clocking Mode (sequencer index 01h) read, modified and written back: bit
  // 5 set, then cleared, before the first DAC write.
  for (uint8_t index : writes_to(0x3C4)) EXPECT_EQ(index, 0x01);
  const auto seq = writes_to_ports({0x3C5, 0x3C8});
  ASSERT_GE(seq.size(), 3u);
  EXPECT_EQ(seq[0].port, 0x3C5);
  EXPECT_EQ(seq[0].value, 0x21);
  EXPECT_EQ(seq[1].port, 0x3C5);
  EXPECT_EQ(seq[1].value, 0x01);
  EXPECT_EQ(seq[2].port, 0x3C8);
}

}  // namespace
}  // namespace show_test
