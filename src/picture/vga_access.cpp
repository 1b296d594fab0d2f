#include "picture/vga_access.h"

#include "format/picture_file.h"
#include "pc/program_view.h"

namespace picture {

namespace {

// Register table of the ports used here:
//   3C2h  W  Miscellaneous Output         3CCh  R  Miscellaneous Output
//   3C4h     sequencer index              3C5h     sequencer data (01h Clocking Mode)
//   3C7h  W  DAC read index               3C8h     DAC write index
//   3C9h     DAC data                     3DAh  R  Input Status #1 (bit 3: vertical retrace)
//   3D4h     CRTC index                   3D5h     CRTC data
constexpr uint16_t kMiscOutputWrite = 0x3C2;
constexpr uint16_t kMiscOutputRead = 0x3CC;
constexpr uint16_t kSeqIndex = 0x3C4;
constexpr uint16_t kSeqData = 0x3C5;
constexpr uint16_t kDacReadIndex = 0x3C7;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kInputStatus1 = 0x3DA;
constexpr uint16_t kCrtcIndex = 0x3D4;
constexpr uint16_t kCrtcData = 0x3D5;

constexpr uint8_t kSeqClockingMode = 0x01;
constexpr uint8_t kScreenOffBit = 0x20;
constexpr uint8_t kRetraceBit = 0x08;

constexpr uint8_t kCrtcOverflow = 0x07;
constexpr uint8_t kCrtcMaxScanLine = 0x09;
constexpr uint8_t kCrtcStartHigh = 0x0C;
constexpr uint8_t kCrtcStartLow = 0x0D;
constexpr uint8_t kCrtcOffset = 0x13;
constexpr uint8_t kCrtcStartVBlank = 0x15;
constexpr uint8_t kCrtcLineCompare = 0x18;

constexpr pc::FarPtr kBiosVideoMode{0x0040, 0x0049};

uint8_t low_byte(int16_t v) { return static_cast<uint8_t>(v); }

void bios_set_mode(uint8_t mode) {
  pc::Regs regs;
  regs.ax = mode;  // AH = 00h: set video mode
  pc::int10(regs);
}

uint8_t seq_read(uint8_t index) {
  pc::out(kSeqIndex, index);
  return pc::in(kSeqData);
}

void seq_write(uint8_t index, uint8_t value) {
  pc::out(kSeqIndex, index);
  pc::out(kSeqData, value);
}

uint8_t crtc_read(uint8_t index) {
  pc::out(kCrtcIndex, index);
  return pc::in(kCrtcData);
}

void crtc_write(uint8_t index, uint8_t value) {
  pc::out(kCrtcIndex, index);
  pc::out(kCrtcData, value);
}

bool in_retrace() { return (pc::in(kInputStatus1) & kRetraceBit) != 0; }

void bios_refresh_control(uint16_t ax) {
  pc::Regs regs;  // only AX and BX are set
  regs.ax = ax;
  regs.bx = 0x0036;
  pc::int10(regs);
}

uint16_t pixel_offset(int16_t x, int16_t y) {
  // 16-bit arithmetic, as the frame buffer's offsets: the sum wraps.
  return static_cast<uint16_t>(static_cast<uint16_t>(y) * format::screen_width + static_cast<uint16_t>(x));
}

}  // namespace

void set_mode_13h() { bios_set_mode(0x13); }
void set_text_mode() { bios_set_mode(0x03); }

uint16_t is_mode_13h() { return pc::peek(kBiosVideoMode) == 0x13 ? 1 : 0; }

void screen_off() { seq_write(kSeqClockingMode, seq_read(kSeqClockingMode) | kScreenOffBit); }

// Clears bits 5 to 7 together and keeps bits 0 to 4.
void screen_on() { seq_write(kSeqClockingMode, seq_read(kSeqClockingMode) & 0x1F); }

// Returns at the end of a vertical retrace: the one in progress, else the next.
void wait_retrace() {
  if (!in_retrace()) {
    while (!in_retrace()) {
    }
  }
  while (in_retrace()) {
  }
}

void set_palette_write_index(int16_t index) { pc::out(kDacWriteIndex, low_byte(index)); }
void write_palette_data(int16_t value) { pc::out(kDacData, low_byte(value)); }
void set_palette_read_index(int16_t index) { pc::out(kDacReadIndex, low_byte(index)); }
uint8_t read_palette_data() { return pc::in(kDacData); }

void frame_store_byte(uint16_t offset, uint8_t value) { pc::poke({frame_buffer_segment, offset}, value); }
void frame_store_word(uint16_t offset, uint16_t value) { pc::pokew({frame_buffer_segment, offset}, value); }
uint8_t frame_load_byte(uint16_t offset) { return pc::peek({frame_buffer_segment, offset}); }
uint8_t* frame_buffer() { return pc::host_bytes({frame_buffer_segment, 0}, 0x10000); }

void set_display_start(int16_t address) {
  const uint16_t a = static_cast<uint16_t>(address);
  crtc_write(kCrtcStartHigh, static_cast<uint8_t>(a >> 8));
  crtc_write(kCrtcStartLow, static_cast<uint8_t>(a));
}

void set_max_scan_line(int16_t value) { crtc_write(kCrtcMaxScanLine, low_byte(value)); }

// Bit 8 of the line compare sits in bit 4 of Overflow; the whole register is
// written, and bit 9 (bit 6 of Maximum Scan Line) is left alone.
void set_line_compare(int16_t line) {
  crtc_write(kCrtcLineCompare, low_byte(line));
  crtc_write(kCrtcOverflow, line >= 256 ? 0x11 : 0x01);
}

void set_line_offset(int16_t value) { crtc_write(kCrtcOffset, low_byte(value)); }

// Bits 8 and 9 of the start of vertical blanking live in Overflow bit 3 and
// Maximum Scan Line bit 5; both are cleared.
void set_vertical_blank_start(int16_t value) {
  crtc_write(kCrtcStartVBlank, low_byte(value));
  crtc_write(kCrtcOverflow, crtc_read(kCrtcOverflow) & 0xF7);
  crtc_write(kCrtcMaxScanLine, crtc_read(kCrtcMaxScanLine) & 0xDF);
}

void disable_video_ram() { pc::out(kMiscOutputWrite, pc::in(kMiscOutputRead) & 0xFD); }
void enable_video_ram() { pc::out(kMiscOutputWrite, pc::in(kMiscOutputRead) | 0x02); }

// Vertical sync negative, horizontal positive: what a VGA monitor takes for 350 lines.
void set_350_line_sync() { pc::out(kMiscOutputWrite, (pc::in(kMiscOutputRead) & 0x3F) | 0x80); }

void enable_refresh() { bios_refresh_control(0x1200); }
void disable_refresh() { bios_refresh_control(0x1201); }

void scroll_rows(int16_t first_row, int16_t row_count, int16_t shift) {
  // 16-bit offsets and counts, as the string move that the band is copied with.
  const uint16_t band = static_cast<uint16_t>(static_cast<uint16_t>(first_row) * format::screen_width);
  uint16_t to = band;
  uint16_t from = static_cast<uint16_t>(band + static_cast<uint16_t>(shift));
  const uint16_t count =
      static_cast<uint16_t>(static_cast<uint16_t>(row_count) * format::screen_width - static_cast<uint16_t>(shift));
  for (uint16_t words = count / 2; words > 0; --words) {
    frame_store_word(to, pc::peekw({frame_buffer_segment, from}));
    to = static_cast<uint16_t>(to + 2);
    from = static_cast<uint16_t>(from + 2);
  }
  if (count & 1) frame_store_byte(to, frame_load_byte(from));
}

// Columns x1 to x2 - 1 of rows y1 to y2 - 1; no clipping.
void fill_rect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
  if (x1 > x2) {
    const int16_t t = x1;
    x1 = x2;
    x2 = t;
  }
  if (y1 > y2) {
    const int16_t t = y1;
    y1 = y2;
    y2 = t;
  }
  const uint16_t width = static_cast<uint16_t>(x2 - x1);
  uint16_t offset = pixel_offset(x1, y1);
  for (uint16_t rows = static_cast<uint16_t>(y2 - y1); rows > 0; --rows) {
    for (uint16_t i = 0; i < width; ++i) frame_store_byte(offset++, low_byte(colour));  // wraps in 16 bits
    offset = static_cast<uint16_t>(offset + format::screen_width - width);
  }
}

void clear_screen() {
  for (uint32_t offset = 0; offset < format::screen_pixels; offset += 2)
    frame_store_word(static_cast<uint16_t>(offset), 0);
}

uint16_t get_pixel(int16_t x, int16_t y) { return frame_load_byte(pixel_offset(x, y)); }

void put_pixel_at(int16_t offset, int16_t colour) { frame_store_byte(static_cast<uint16_t>(offset), low_byte(colour)); }

void put_pixel(int16_t x, int16_t y, int16_t colour) { frame_store_byte(pixel_offset(x, y), low_byte(colour)); }

void set_palette_entry(int16_t index, int16_t red, int16_t green, int16_t blue) {
  set_palette_write_index(index);
  write_palette_data(red);
  write_palette_data(green);
  write_palette_data(blue);
}

}  // namespace picture
