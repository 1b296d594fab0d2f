// The VGA access layer: the register traffic of each operation, the DAC's
// 6 bits and running index, the retrace wait and the frame buffer operations.
#include <gtest/gtest.h>

#include <functional>

#include "picture/vga_access.h"
#include "pc/program_view.h"
#include "show_fixture.h"

namespace show_test {
namespace {

// Runs the picture:: VGA operations against a booted emulated PC and checks their effect at the
// level where it shows: the ordered port writes, the emulated registers, the DAC or the frame
// buffer. SetUp leaves the machine in mode 13h with an empty write log, so a test sees just its
// own traffic. Tests that need a particular register value put it straight into m().vga before
// calling the operation. The clock is emulated too, which lets the retrace test compare exact
// times.
class PictureVga : public ShowTest {
 protected:
  void SetUp() override {
    ShowTest::SetUp();
    boot();
    picture::set_mode_13h();
    writes_.clear();
  }
  // Port and value in the order written, without the times, so a row also fails on a swapped or
  // repeated index write.
  std::vector<std::pair<uint16_t, uint8_t>> traffic() const {
    std::vector<std::pair<uint16_t, uint8_t>> v;
    for (const auto& w : writes_) v.emplace_back(w.port, w.value);
    return v;
  }
};

using Traffic = std::vector<std::pair<uint16_t, uint8_t>>;

TEST_F(PictureVga, RegisterTraffic) {
  struct Row {
    const char* name;
    std::function<void()> op;
    Traffic expect;
  };
  // A word is split over two index and data pairs: 1234h goes out as 12h to 0Ch, then 34h to 0Dh.
  // Line compare puts bit 8 in bit 4 of register 07h over a fixed 01h, not over the FFh held
  // there: 256 gives 00h and 11h. The -1 row pins a signed comparison, as it leaves that bit
  // clear. Where an index appears twice in a row, the register is read between the two writes.
  const Row rows[] = {
      {"set_display_start", [] { picture::set_display_start(0x1234); },
       {{0x3D4, 0x0C}, {0x3D5, 0x12}, {0x3D4, 0x0D}, {0x3D5, 0x34}}},
      {"set_max_scan_line, low byte", [] { picture::set_max_scan_line(0x141); }, {{0x3D4, 0x09}, {0x3D5, 0x41}}},
      {"set_line_compare 256", [] { picture::set_line_compare(256); },
       {{0x3D4, 0x18}, {0x3D5, 0x00}, {0x3D4, 0x07}, {0x3D5, 0x11}}},
      {"set_line_compare 255", [] { picture::set_line_compare(255); },
       {{0x3D4, 0x18}, {0x3D5, 0xFF}, {0x3D4, 0x07}, {0x3D5, 0x01}}},
      {"set_line_compare -1", [] { picture::set_line_compare(-1); },
       {{0x3D4, 0x18}, {0x3D5, 0xFF}, {0x3D4, 0x07}, {0x3D5, 0x01}}},
      {"set_line_offset", [] { picture::set_line_offset(0x28); }, {{0x3D4, 0x13}, {0x3D5, 0x28}}},
      // Overflow and Maximum Scan Line read as FFh here (set below).
      {"set_vertical_blank_start", [] { picture::set_vertical_blank_start(0x196); },
       {{0x3D4, 0x15}, {0x3D5, 0x96}, {0x3D4, 0x07}, {0x3D4, 0x07}, {0x3D5, 0xF7}, {0x3D4, 0x09}, {0x3D4, 0x09},
        {0x3D5, 0xDF}}},
      // Miscellaneous Output reads 67h here (set below).
      {"disable_video_ram", [] { picture::disable_video_ram(); }, {{0x3C2, 0x65}}},
      {"enable_video_ram", [] { picture::enable_video_ram(); }, {{0x3C2, 0x67}}},
      {"set_350_line_sync", [] { picture::set_350_line_sync(); }, {{0x3C2, 0xA7}}},
      {"set_palette_entry, low bytes", [] { picture::set_palette_entry(0x105, 0x140, 2, 3); },
       {{0x3C8, 0x05}, {0x3C9, 0x40}, {0x3C9, 0x02}, {0x3C9, 0x03}}},
      {"screen_off", [] { picture::screen_off(); }, {{0x3C4, 0x01}, {0x3C4, 0x01}, {0x3C5, 0xE1}}},
      {"screen_on keeps bits 0 to 4 only", [] { picture::screen_on(); },
       {{0x3C4, 0x01}, {0x3C4, 0x01}, {0x3C5, 0x01}}},
  };
  // The operations change these registers, so each row sets them again; otherwise the expected
  // values would depend on the order of the rows.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m().vga.crtc[0x11] = 0x00;  // unprotected, so the read-backs hold what was set
    m().vga.crtc[0x07] = 0xFF;
    m().vga.crtc[0x09] = 0xFF;
    m().vga.misc_output = 0x67;
    // Bit 5 clear with bits 6 and 7 set: screen_off gives E1h, and screen_on shows that the two
    // high bits are dropped.
    m().vga.seq[1] = 0xC1;
    writes_.clear();
    row.op();
    EXPECT_EQ(traffic(), row.expect);
  }
}

// Starts from the value screen_off leaves in the table above and checks the register itself, not
// the traffic.
TEST_F(PictureVga, ScreenOnFromE1LeavesOne) {
  m().vga.seq[1] = 0xE1;
  picture::screen_on();
  EXPECT_EQ(m().vga.seq[1], 0x01);
}

TEST_F(PictureVga, CrtcWriteProtectionAfterAModeSet) {
  // The BIOS mode set protects CRTC 00h to 07h but for the line compare's
  // bit 8 in Overflow bit 4.
  const uint8_t overflow = m().vga.crtc[0x07];
  picture::set_line_compare(256);
  EXPECT_EQ(m().vga.crtc[0x18], 0x00);
  // The port write is 11h, yet the other bits keep what the mode set put there, since only bit 4
  // gets through.
  EXPECT_EQ(m().vga.crtc[0x07], (overflow & ~0x10) | 0x10);
  picture::set_line_compare(100);
  EXPECT_EQ(m().vga.crtc[0x18], 100);
  EXPECT_EQ(m().vga.crtc[0x07], overflow & ~0x10);
}

TEST_F(PictureVga, RefreshControlGoesThroughTheBios) {
  picture::disable_refresh();
  EXPECT_TRUE(screen().screen_off);
  picture::enable_refresh();
  EXPECT_FALSE(screen().screen_off);
  const auto calls = events("int10");
  ASSERT_GE(calls.size(), 2u);
  // Counted from the end, so int10 calls logged earlier do not shift the two that matter.
  EXPECT_EQ(calls[calls.size() - 2]["ax"], 0x1201);
  EXPECT_EQ(calls.back()["ax"], 0x1200);
}

TEST_F(PictureVga, ModeCheck) {
  EXPECT_EQ(picture::is_mode_13h(), 1);
  picture::set_text_mode();
  EXPECT_EQ(picture::is_mode_13h(), 0);
}

TEST_F(PictureVga, DacKeepsSixBitsAndRunsOn) {
  picture::set_palette_write_index(0);
  // 288 writes fill colours 0 to 95 from a single index write. Multiples of 64 go out as 40h,
  // which must be stored as 0.
  for (int i = 0; i < 192 + 96; ++i) picture::write_palette_data(static_cast<int16_t>(i % 64 == 0 ? 0x40 : i % 64));
  EXPECT_EQ(screen().dac[0], 0);  // 40h keeps none of its bits
  EXPECT_EQ(screen().dac[63 * 3 + 2], 191 % 64);
  EXPECT_EQ(screen().dac[95 * 3 + 2], 287 % 64);
  picture::set_palette_read_index(95);
  // Red of colour 95 was write 95 * 3 = 285, stored as 29.
  EXPECT_EQ(picture::read_palette_data(), 285 % 64);
}

TEST_F(PictureVga, RetraceWaitEndsWithTheRetrace) {
  const pc::Nanos outside = pc::frame_start_ns(3);
  m().idle_until(outside);
  picture::wait_retrace();
  EXPECT_EQ(host_view().now(), pc::retrace_end_ns(3));
  // Already 1000 ns into retrace 6, so the wait must end with this one and not with the next.
  m().idle_until(pc::retrace_start_ns(6) + 1000);
  pc::out(0x80, 0);  // the program always does something between two waits
  picture::wait_retrace();
  EXPECT_EQ(host_view().now(), pc::retrace_end_ns(6));
  // Called right at the end of retrace 6, it has to last until the end of retrace 7.
  picture::wait_retrace();
  EXPECT_EQ(host_view().now(), pc::retrace_end_ns(7));
}

TEST_F(PictureVga, FillRect) {
  struct Row {
    const char* name;
    int16_t x1, y1, x2, y2;
    int cols_from, cols_to, rows_from, rows_to;  // the filled area, ends excluded
  };
  const Row rows[] = {
      {"corners swapped", 20, 5, 10, 1, 10, 20, 1, 5},
      {"equal x fills nothing", 7, 0, 7, 50, 0, 0, 0, 0},
      {"to the last column", 300, 198, 320, 200, 300, 320, 198, 200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this the rectangle of the previous row would still be on the screen.
    picture::clear_screen();
    // Only the low byte of the colour counts: 107h fills with 7.
    picture::fill_rect(row.x1, row.y1, row.x2, row.y2, 0x107);
    const std::vector<uint8_t> f = screen().memory;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const bool in = x >= row.cols_from && x < row.cols_to && y >= row.rows_from && y < row.rows_to;
        ASSERT_EQ(f[y * 320 + x], in ? 7 : 0) << x << "," << y;
      }
  }
}

TEST_F(PictureVga, PixelsAndScroll) {
  picture::put_pixel(319, 199, 0x1AB);
  EXPECT_EQ(picture::get_pixel(319, 199), 0xAB);
  picture::put_pixel_at(5 * 320 + 17, 42);
  EXPECT_EQ(picture::get_pixel(17, 5), 42);
  // 16-bit offsets: row 205 wraps past the window's end.
  picture::put_pixel(0, 205, 9);
  // 205 * 320 = 65600, which wraps to offset 64.
  EXPECT_EQ(screen().memory[(205 * 320) & 0xFFFF], 9);

  // Every row holds its own number, so a row's value after the scroll tells where it came from.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) picture::put_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y), y);
  picture::scroll_rows(0, 200, 320);
  for (int y = 0; y < 199; ++y) ASSERT_EQ(picture::get_pixel(3, static_cast<int16_t>(y)), y + 1) << y;
  // The last row has no row below it within the band and keeps its value.
  EXPECT_EQ(picture::get_pixel(3, 199), 199);

  // An odd count ends with a single byte: shift 1 moves the band by one byte.
  picture::put_pixel(0, 0, 50);
  picture::put_pixel(1, 0, 51);
  picture::put_pixel(2, 0, 52);
  picture::put_pixel(318, 0, 60);
  picture::put_pixel(319, 0, 61);
  // A band of 320 bytes moved by one copies 319 bytes.
  picture::scroll_rows(0, 1, 1);
  EXPECT_EQ(picture::get_pixel(0, 0), 51);
  EXPECT_EQ(picture::get_pixel(1, 0), 52);
  EXPECT_EQ(picture::get_pixel(318, 0), 61);
  EXPECT_EQ(picture::get_pixel(319, 0), 61);  // the last byte of the band keeps its value
}

}  // namespace
}  // namespace show_test
