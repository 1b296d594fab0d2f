/*
 * Sets the VGA and the BIOS data area up for modes 03h and 13h, builds their palettes and writes
 * text at the cursor. int10 picks a service by AH and passes the caller's registers on to
 * set_video_mode or set_cursor. The cursor of page 0 lives in the BIOS data area: teletype starts
 * from it and hands the final position to set_cursor, which also copies it to the CRTC. vga.mode,
 * set by the mode set, decides whether teletype touches the screen.
 */
#include "pc/bios/video.h"

#include <algorithm>
#include <cstring>

#include "pc/bios/bios_data_area.h"

namespace pc::bios {

namespace {

constexpr uint32_t kTextMemory = 0xB8000;
constexpr uint32_t kGraphicsMemory = 0xA0000;
constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr uint8_t kDefaultAttribute = 0x07;

// The registers the BIOS programs for modes 03h and 13h.
constexpr std::array<uint8_t, 25> kCrtcText = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                                               0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                               0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
constexpr std::array<uint8_t, 25> kCrtcMode13h = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00,
                                                  0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                                  0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF};
constexpr std::array<uint8_t, 5> kSeqText = {0x03, 0x00, 0x03, 0x00, 0x02};
constexpr std::array<uint8_t, 5> kSeqMode13h = {0x03, 0x01, 0x0F, 0x00, 0x0E};
// The first 16 entries turn a text colour into an index in the 64-colour palette: colour 6 goes to
// 14h and colours 8-15 to 38h-3Fh. This table and default_palette_text must therefore change
// together.
constexpr std::array<uint8_t, 21> kAttrText = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
                                               0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};
constexpr std::array<uint8_t, 21> kAttrMode13h = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                                  0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00};
constexpr std::array<uint8_t, 9> kGcText = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};
constexpr std::array<uint8_t, 9> kGcMode13h = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF};

}  // namespace

std::array<uint8_t, 768> default_palette_text() {
  std::array<uint8_t, 768> p{};
  // The 64 EGA colours: bits 0-2 are blue, green, red at 2/3, bits 3-5 at 1/3.
  for (int i = 0; i < 64; ++i) {
    // Each component is 0, 21, 42 or 63. Index 14h has bits 2 and 4 set, which gives red 42, green
    // 21, blue 0: the brown of text colour 6.
    p[i * 3 + 0] = static_cast<uint8_t>(42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1));
    p[i * 3 + 1] = static_cast<uint8_t>(42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1));
    p[i * 3 + 2] = static_cast<uint8_t>(42 * (i & 1) + 21 * ((i >> 3) & 1));
  }
  return p;
}

// Colours are appended in order, so the order of the loops fixes the indices: 16 CGA colours, 16
// greys from index 16, then 9 wheels of 24 from index 32, 248 in all.
std::array<uint8_t, 768> default_palette_mode13h() {
  std::array<uint8_t, 768> p{};
  static constexpr uint8_t kCga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                          {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                          {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                          {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static constexpr uint8_t kGrey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  // Nine hue wheels of 24 colours: three intensities, three saturations each.
  static constexpr uint8_t kLevels[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                            {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                            {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  int n = 0;
  auto put = [&](uint8_t r, uint8_t g, uint8_t b) {
    p[n * 3] = r;
    p[n * 3 + 1] = g;
    p[n * 3 + 2] = b;
    ++n;
  };
  for (auto& c : kCga) put(c[0], c[1], c[2]);
  for (uint8_t g : kGrey) put(g, g, g);
  // Each of the six runs stops one step short of its end colour, because the next run starts with
  // it. The first wheel begins (0,0,63), (16,0,63), (31,0,63), (47,0,63), and the second run then
  // opens with (63,0,63).
  for (auto& l : kLevels) {
    const uint8_t lo = l[0], hi = l[4];
    for (int i = 0; i < 4; ++i) put(l[i], lo, hi);   // blue, red rising
    for (int i = 4; i > 0; --i) put(hi, lo, l[i]);   // magenta, blue falling
    for (int i = 0; i < 4; ++i) put(hi, l[i], lo);   // red, green rising
    for (int i = 4; i > 0; --i) put(l[i], hi, lo);   // yellow, red falling
    for (int i = 0; i < 4; ++i) put(lo, hi, l[i]);   // green, blue rising
    for (int i = 4; i > 0; --i) put(lo, l[i], hi);   // cyan, green falling
  }
  return p;  // 248-255 stay black
}

// Both refusals come before the first write, so an unsupported mode leaves the VGA and memory as
// they were. Mode 93h is mode 13h with the picture kept.
bool set_video_mode(devices::Vga& vga, Memory& memory, uint8_t mode_and_flags) {
  const uint8_t wanted = mode_and_flags & 0x7F;
  const bool keep_memory = (mode_and_flags & 0x80) != 0;
  if (wanted == 0x13 && !vga.present) return false;
  if (wanted != 0x03 && wanted != 0x13) return false;
  vga.mode = wanted;
  const bool text = wanted == 0x03;
  vga.seq = text ? kSeqText : kSeqMode13h;
  vga.crtc = text ? kCrtcText : kCrtcMode13h;
  vga.attr = text ? kAttrText : kAttrMode13h;
  vga.gc = text ? kGcText : kGcMode13h;
  vga.misc_output = text ? 0x67 : 0x63;
  vga.pel_mask = 0xFF;
  if (text) {
    // Text mode loads just 64 colours; the fill keeps entries 64-255 from holding colours of the
    // previous mode.
    vga.dac.fill(0);
    const auto p = default_palette_text();
    std::copy_n(p.begin(), 64 * 3, vga.dac.begin());
  } else {
    vga.dac = default_palette_mode13h();
  }
  // A palette transfer left halfway through a colour must not carry over into the new mode.
  vga.dac_write_index = vga.dac_write_component = 0;
  vga.dac_read_index = vga.dac_read_component = 0;
  memory.write_byte(bda::kVideoMode, wanted);
  memory.write_word(bda::kColumns, text ? kTextColumns : 40);
  // Both modes have 25 rows, stored as 24.
  memory.write_byte(bda::kRowsMinusOne, kTextRows - 1);
  memory.write_byte(bda::kCharacterHeight, text ? 16 : 8);
  std::memset(memory.at(bda::kCursorPositions, 16), 0, 16);  // the eight pages
  if (!keep_memory) {
    if (text) {
      uint8_t* t = memory.at(kTextMemory, 0x8000);
      // Blank text is a space with attribute 07h, not zero. The loop covers all 32 KB, well beyond
      // the 4,000 bytes of the first page.
      for (int i = 0; i < 0x8000; i += 2) {
        t[i] = 0x20;
        t[i + 1] = 0x07;
      }
    } else {
      std::memset(memory.at(kGraphicsMemory, 0x10000), 0, 0x10000);
    }
  }
  return true;
}


// The BIOS teletype as DOS's console output uses it: characters at the
// cursor of page 0, the line ends, scrolling, the hardware cursor after.
void teletype(devices::Vga& vga, Memory& memory, const char* text, size_t length) {
  // Position is read once and tracked in col and row; the stored cursor and the CRTC change only
  // at the end, through set_cursor.
  uint8_t* cursor = memory.at(bda::kCursorPositions, 2);
  int col = cursor[0], row = cursor[1];
  uint8_t* screen = memory.at(kTextMemory, kTextColumns * kTextRows * 2);
  const bool text_mode = vga.mode == 0x03;
  // Also returns to column 0, so a lone LF starts a fresh line. On the last row the row stays 24
  // and the screen moves up instead: 24 rows of 160 bytes, with memmove because source and target
  // overlap. The freed row is then blanked.
  auto new_line = [&] {
    col = 0;
    if (++row >= kTextRows) {
      row = kTextRows - 1;
      if (text_mode) {
        std::memmove(screen, screen + kTextColumns * 2, kTextColumns * (kTextRows - 1) * 2);
        for (int i = 0; i < kTextColumns; ++i) {
          screen[(kTextColumns * (kTextRows - 1) + i) * 2] = 0x20;
          screen[(kTextColumns * (kTextRows - 1) + i) * 2 + 1] = kDefaultAttribute;
        }
      }
    }
  };
  // A cell is two bytes, character then attribute, and only the character is written, so the cell
  // keeps its colour. Row 2, column 5 is byte 330. A character in column 79 wraps at once, and on
  // the last row that already scrolls.
  auto put = [&](uint8_t c) {
    if (text_mode) screen[(row * kTextColumns + col) * 2] = c;
    if (++col >= kTextColumns) new_line();
  };
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    switch (c) {
      case '\n': new_line(); break;  // a text-mode stream writes CR LF
      case '\r': col = 0; break;
      // Moves back without erasing, and never to the row above.
      case '\b':
        if (col > 0) --col;
        break;
      case '\a': break;
      case '\t':
        // Writes at least one space: from column 5 it writes three, from column 8 eight. Near the
        // right edge the wrap to column 0 ends the loop.
        do put(' ');
        while (col % 8 != 0);
        break;
      default: put(c); break;
    }
  }
  set_cursor(vga, memory, static_cast<uint8_t>(col), static_cast<uint8_t>(row));
}

void set_cursor(devices::Vga& vga, Memory& memory, uint8_t column, uint8_t row) {
  uint8_t* cursor = memory.at(bda::kCursorPositions, 2);
  cursor[0] = column;
  cursor[1] = row;
  // The CRTC counts cells, not bytes: row 10, column 5 is 805 = 0325h, so register 0Eh gets 03h
  // and 0Fh gets 25h.
  const uint16_t offset = static_cast<uint16_t>(row * kTextColumns + column);
  vga.crtc[0x0E] = static_cast<uint8_t>(offset >> 8);
  vga.crtc[0x0F] = static_cast<uint8_t>(offset);
}

// Results go back in r; a function without a case leaves the registers unchanged.
void int10(devices::Vga& vga, Memory& memory, Regs& r) {
  const uint8_t ah = static_cast<uint8_t>(r.ax >> 8);
  switch (ah) {
    case 0x00: set_video_mode(vga, memory, static_cast<uint8_t>(r.ax)); break;
    case 0x01:
      vga.crtc[0x0A] = static_cast<uint8_t>(r.cx >> 8);
      vga.crtc[0x0B] = static_cast<uint8_t>(r.cx);
      break;
    case 0x02: set_cursor(vga, memory, static_cast<uint8_t>(r.dx), static_cast<uint8_t>(r.dx >> 8)); break;
    case 0x0F:
      r.ax = static_cast<uint16_t>((kTextColumns << 8) | vga.mode);
      // BH is the active page, 0; BL is kept.
      r.bx &= 0x00FF;
      break;
    case 0x12:
      // Video refresh control (BL = 36h): AL 0 enables, 1 disables.
      if ((r.bx & 0xFF) == 0x36) {
        // Bit 5 of the sequencer's clocking mode register turns the screen off; the other bits
        // must survive. AL = 12h on return tells the caller the function is supported.
        if ((r.ax & 0xFF) == 0) vga.seq[1] &= static_cast<uint8_t>(~0x20);
        else vga.seq[1] |= 0x20;
        r.ax = 0x1212;
      }
      break;
    default: break;
  }
}

}  // namespace pc::bios
