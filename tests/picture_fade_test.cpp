// The fade-outs: what they read back, what each step writes, and their
// pacing by the retrace.
#include <gtest/gtest.h>

#include "picture/fades.h"
#include "picture/vga_access.h"
#include "pc/program_view.h"
#include "show_fixture.h"

namespace show_test {
namespace {

class PictureFade : public ShowTest {
 protected:
  void SetUp() override {
    ShowTest::SetUp();
    boot();
  }
  void set_colour(int c, uint8_t r, uint8_t g, uint8_t b) {
    m().vga.dac[c * 3] = r;
    m().vga.dac[c * 3 + 1] = g;
    m().vga.dac[c * 3 + 2] = b;
  }
};

std::array<uint8_t, 3> at(const std::vector<uint8_t>& data, size_t offset) {
  return {data[offset], data[offset + 1], data[offset + 2]};
}

TEST_F(PictureFade, PictureFadeOut) {
  picture::set_mode_13h();
  set_colour(3, 63, 63, 63);
  set_colour(4, 10, 0, 63);
  set_colour(255, 1, 2, 3);
  writes_.clear();
  const pc::Nanos start = host_view().now();
  picture::fade_out_picture();
  EXPECT_EQ(retraces_between(start, host_view().now()), 257);

  // The read index is set before the first retrace wait.
  ASSERT_FALSE(writes_.empty());
  EXPECT_EQ(writes_[0].port, 0x3C7);
  EXPECT_EQ(writes_[0].value, 0);
  EXPECT_LT(writes_[0].at, pc::retrace_end_ns(pc::frame_at(start)) + 1);

  const std::vector<uint8_t> data = writes_to(0x3C9);
  ASSERT_EQ(data.size(), 64u * 768);
  const std::vector<uint8_t> index = writes_to(0x3C8);
  ASSERT_EQ(index.size(), 64u * 4);
  for (size_t i = 0; i < index.size(); ++i) ASSERT_EQ(index[i], (i % 4) * 64) << i;

  struct Row {
    int step, colour;
    std::array<uint8_t, 3> shown;
  };
  const Row rows[] = {
      {0, 4, {10, 0, 63}},  {5, 4, {5, 0, 58}},    {10, 4, {0, 0, 53}},  {0, 3, {63, 63, 63}},
      {63, 3, {0, 0, 0}},   {62, 3, {1, 1, 1}},    {0, 0, {0, 0, 0}},    {1, 255, {0, 1, 2}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(at(data, row.step * 768 + row.colour * 3), row.shown) << "step " << row.step << " colour " << row.colour;
  for (uint8_t v : screen().dac) ASSERT_EQ(v, 0);
}

TEST_F(PictureFade, TextFadeOut) {
  // In text mode: colours 0 to 63 fade, the rest stay.
  for (int c = 0; c < 256; ++c) set_colour(c, static_cast<uint8_t>(c % 64), 63, static_cast<uint8_t>(63 - c % 64));
  const auto before = screen().dac;
  writes_.clear();
  const pc::Nanos start = host_view().now();
  picture::fade_out_text();
  EXPECT_EQ(retraces_between(start, host_view().now()), 129);

  // Only index 0 is ever set: colours 32 to 63 are reached through the DAC's
  // running write index.
  EXPECT_EQ(writes_to(0x3C8), std::vector<uint8_t>(64, 0));
  const std::vector<uint8_t> data = writes_to(0x3C9);
  ASSERT_EQ(data.size(), 64u * 192);
  // Colour 40 at the write of step 5: (40, 63, 23) less 5.
  EXPECT_EQ(at(data, 5 * 192 + 40 * 3), (std::array<uint8_t, 3>{35, 58, 18}));
  EXPECT_EQ(at(data, 63 * 192 + 63 * 3), (std::array<uint8_t, 3>{0, 0, 0}));
  // Colours 0 to 63 end black; the rest are as they were.
  const auto after = screen().dac;
  for (int c = 0; c < 64 * 3; ++c) ASSERT_EQ(after[c], 0) << c;
  for (int c = 64 * 3; c < 768; ++c) ASSERT_EQ(after[c], before[c]) << c;
}

TEST_F(PictureFade, TextFadeWritesEachHalfRightAfterARetrace) {
  for (int c = 0; c < 64; ++c) set_colour(c, 63, 63, 63);
  writes_.clear();
  picture::fade_out_text();
  // The first data write after each retrace's end comes at that end, and a
  // burst is 96 bytes.
  pc::Nanos burst_at = -1;
  int burst = 0, bursts = 0;
  for (const PortWrite& w : writes_to_ports({0x3C9})) {
    if (w.at != burst_at) {
      if (bursts > 0) {
        EXPECT_EQ(burst, 96);
      }
      EXPECT_EQ(w.at, pc::retrace_end_ns(pc::frame_at(w.at)));
      burst_at = w.at;
      burst = 0;
      ++bursts;
    }
    ++burst;
  }
  EXPECT_EQ(bursts, 128);
}

}  // namespace
}  // namespace show_test
