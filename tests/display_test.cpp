/*
 * Checks the path from a captured screen state to a picture file: a DisplaySnapshot is rendered to
 * an RgbImage, the image is scaled with hard edges, and the result is written as a PNG. The
 * rendering tests build a snapshot by hand and compare single pixels with colours worked out from
 * the same DAC and palette tables. The text tests share a fixture whose tables make a colour from
 * the wrong lookup stage visible. The scaling tests use stripes for the plain properties and a
 * slow reference for byte equality. The PNG tests read the file back with libpng and then provoke
 * failures.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "media/png.h"
#include "media/scale.h"
#include "pc/display.h"
#include "vga_font_data.h"

namespace pc {
namespace {

using media::RgbImage;
using media::scale_sharp;
using media::write_png;

using Rgb = std::tuple<int, int, int>;

// Pixels lie row by row, three bytes each, without padding between rows. No bounds are checked, so
// a caller must first know that the image is large enough.
Rgb pixel(const RgbImage& image, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * image.width + x) * 3;
  return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

TEST(DacTo8Bit, RoundsEverySixBitValue) {
  // Each entry is c * 255 / 63 rounded to the nearest whole number. Value 11 gives 44.52 and so
  // 45, where repeating the top bits, 11 << 2 | 11 >> 4, would give 44.
  constexpr std::array<uint8_t, 64> kExpected = {
      0,   4,   8,   12,  16,  20,  24,  28,   //
      32,  36,  40,  45,  49,  53,  57,  61,   //
      65,  69,  73,  77,  81,  85,  89,  93,   //
      97,  101, 105, 109, 113, 117, 121, 125,  //
      130, 134, 138, 142, 146, 150, 154, 158,  //
      162, 166, 170, 174, 178, 182, 186, 190,  //
      194, 198, 202, 206, 210, 215, 219, 223,  //
      227, 231, 235, 239, 243, 247, 251, 255,
  };
  for (int c = 0; c < 64; ++c) {
    EXPECT_EQ(dac_to_8bit(static_cast<uint8_t>(c)), kExpected[c]) << "DAC value " << c;
  }
}

TEST(RenderDisplay, Mode13hLooksUpEachPixelInTheDacThroughThePelMask) {
  DisplaySnapshot s;
  s.mode = 0x13;
  // The DAC is a flat table of red, green and blue, so entry n starts at n * 3. Entries not set
  // here must be black, as the cases below count on entry 0Fh being so.
  s.dac[0x05 * 3 + 0] = 63;  // 05h: red
  s.dac[0x25 * 3 + 1] = 63;  // 25h: green, the same as 05h under mask 0Fh
  s.dac[0xFF * 3 + 2] = 21;  // FFh: dark blue
  s.memory.assign(64000, 0);
  s.memory[0] = 0x05;                // top left
  s.memory[199 * 320 + 319] = 0x25;  // bottom right
  s.memory[1 * 320 + 2] = 0xFF;      // column 2 of row 1, not row 2 of column 1

  struct Case {
    uint8_t pel_mask;
    int x, y;
    Rgb expected;
  };
  // The mask is ANDed with the pixel before the lookup. Under 0Fh, 25h becomes 05h and shows red,
  // and FFh becomes 0Fh, which has no colour set. Blue 21 comes out as 85.
  const Case cases[] = {
      {0xFF, 0, 0, {255, 0, 0}},     {0xFF, 319, 199, {0, 255, 0}}, {0xFF, 2, 1, {0, 0, 85}},
      {0xFF, 1, 2, {0, 0, 0}},       {0x0F, 319, 199, {255, 0, 0}}, {0x0F, 2, 1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    s.pel_mask = c.pel_mask;
    const RgbImage image = render_display(s);
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    ASSERT_EQ(image.rgb.size(), 320u * 200 * 3);
    EXPECT_EQ(pixel(image, c.x, c.y), c.expected)
        << "pel mask " << int(c.pel_mask) << " at " << c.x << "," << c.y;
  }
}

// Text mode with every DAC entry a different colour and an attribute palette
// that is not the identity, so a colour taken from the wrong stage shows.
class TextMode : public ::testing::Test {
 protected:
  // Together they make the attribute byte kBg << 4 | kFg = 1Eh. Through the palette below, the
  // foreground is DAC entry 60 - 42 = 18 and the background is entry 57.
  static constexpr uint8_t kFg = 0x0E;
  static constexpr uint8_t kBg = 0x01;

  TextMode() {
    s.mode = 0x03;
    // Red carries the low six bits of the index and green the top two (0, 20, 40 or 60), so no two
    // of the 256 entries are alike.
    for (int i = 0; i < 256; ++i) {
      s.dac[i * 3 + 0] = static_cast<uint8_t>(i & 0x3F);
      s.dac[i * 3 + 1] = static_cast<uint8_t>((i >> 6) * 20);
      s.dac[i * 3 + 2] = 7;
    }
    for (int c = 0; c < 16; ++c) s.attribute_palette[c] = static_cast<uint8_t>(60 - 3 * c);
    s.cursor_start = 0x20;  // hidden unless a test shows it
    // 80 columns by 25 rows, two bytes a cell.
    s.memory.assign(4000, 0);
  }

  // The colour the screen shows for attribute colour c.
  Rgb colour(int c) const {
    // Two lookups: attribute colour to DAC index, then DAC entry to eight bits. Colour 0Eh gives
    // index 18 and so {73, 0, 28}. The PEL mask is left out, so the expected colours hold only
    // while the snapshot's mask passes these indices unchanged.
    const int index = s.attribute_palette[c];
    return {dac_to_8bit(s.dac[index * 3]), dac_to_8bit(s.dac[index * 3 + 1]), dac_to_8bit(s.dac[index * 3 + 2])};
  }

  // The character goes in the even byte and its attribute in the odd one. Column 5 of row 3 is
  // cell 245, so its bytes are 490 and 491.
  void put(int column, int row, uint8_t ch, uint8_t attr) {
    s.memory[(row * 80 + column) * 2] = ch;
    s.memory[(row * 80 + column) * 2 + 1] = attr;
  }

  // Googletest builds a new fixture for each test, so what one test changes here does not reach
  // the next.
  DisplaySnapshot s;
};

TEST_F(TextMode, FontHoldsCodePage437) {
  // Shapes that tell code page 437 apart from Latin-1 or a shifted table.
  EXPECT_EQ(vga_font_8x16[0xDB][0], 0xFF);  // full block
  EXPECT_EQ(vga_font_8x16[0xDB][15], 0xFF);
  EXPECT_EQ(vga_font_8x16[0xDF][0], 0xFF);  // upper half block
  EXPECT_EQ(vga_font_8x16[0xDF][15], 0x00);
  EXPECT_EQ(vga_font_8x16[0xDC][0], 0x00);  // lower half block
  EXPECT_EQ(vga_font_8x16[0xDC][15], 0xFF);
  EXPECT_EQ(vga_font_8x16[0xDD][8], 0xF0);  // left half block
  EXPECT_EQ(vga_font_8x16[0xDE][8], 0x0F);  // right half block
  int shade_dots[3] = {};  // light, medium, dark shade
  int bar_lines = 0, vertical_lines = 0;
  for (int line = 0; line < 16; ++line) {
    // Only the order of the dot counts is checked, not the patterns, so a different drawing of the
    // shades still passes as long as each is denser than the one before.
    for (int shade = 0; shade < 3; ++shade) shade_dots[shade] += std::popcount(vga_font_8x16[0xB0 + shade][line]);
    bar_lines += vga_font_8x16[0xC4][line] == 0xFF;       // horizontal line
    vertical_lines += vga_font_8x16[0xB3][line] == 0x18;  // vertical line
  }
  EXPECT_LT(0, shade_dots[0]);
  EXPECT_LT(shade_dots[0], shade_dots[1]);
  EXPECT_LT(shade_dots[1], shade_dots[2]);
  EXPECT_GE(bar_lines, 1);
  // The vertical line must be lit on every scan line, or it would show gaps between one row of
  // cells and the next. The horizontal one needs just one full line.
  EXPECT_EQ(vertical_lines, 16);
  // FFh is blank in code page 437 but a letter in Latin-1, so it tells the two apart as well.
  for (int blank : {0x00, 0x20, 0xFF}) {
    for (int line = 0; line < 16; ++line) EXPECT_EQ(vga_font_8x16[blank][line], 0) << "byte " << blank;
  }
  int lit = 0;
  for (int line = 0; line < 16; ++line) lit += vga_font_8x16[static_cast<unsigned char>('A')][line] != 0;
  EXPECT_GE(lit, 6);
}

TEST_F(TextMode, NinthColumnRepeatsOnlyForLineDrawingCharacters) {
  struct Case {
    uint8_t ch;
    bool ninth_repeats;
  };
  const Case cases[] = {
      {0xC4, true},   // horizontal line: must join with the next cell
      {0xDB, true},   // full block
      {0xC0, true},   // first of the line-drawing range
      {0xDF, true},   // last of the line-drawing range
      {0xB1, false},  // medium shade, just below the range, lit in column 8
      {0xBF, false},  // corner just below the range
      {'A', false},
  };
  // The characters sit side by side in row 2, one case per column, so case i starts at x = 9 * i
  // and y = 32.
  for (size_t i = 0; i < std::size(cases); ++i) put(static_cast<int>(i), 2, cases[i].ch, kBg << 4 | kFg);
  const RgbImage image = render_display(s);
  ASSERT_EQ(image.width, 720);
  ASSERT_EQ(image.height, 400);

  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const int x0 = static_cast<int>(i) * 9;
    const int y0 = 2 * 16;
    bool saw_lit_eighth_column = false;
    for (int line = 0; line < 16; ++line) {
      const uint8_t bits = vga_font_8x16[c.ch][line];
      for (int x = 0; x < 8; ++x) {
        // The leftmost pixel is the top bit of the font byte, hence 0x80 >> x. This is an ASSERT
        // so that a wrong glyph stops at its first bad pixel rather than reporting them all.
        ASSERT_EQ(pixel(image, x0 + x, y0 + line), colour((bits & (0x80 >> x)) ? kFg : kBg))
            << "char " << int(c.ch) << " line " << line << " column " << x;
      }
      const bool eighth_lit = bits & 0x01;
      saw_lit_eighth_column |= eighth_lit;
      // Outside the range the ninth column is background even when the eighth is lit. Inside it,
      // the ninth follows the eighth line by line, so a line that ends early is not extended.
      EXPECT_EQ(pixel(image, x0 + 8, y0 + line), colour(c.ninth_repeats && eighth_lit ? kFg : kBg))
          << "char " << int(c.ch) << " line " << line;
    }
    // Without a lit eighth column the ninth would be background under either rule, and the case
    // would prove nothing. 'A' and BFh are let off because they may leave that column dark.
    if (c.ch != 'A' && c.ch != 0xBF) {
      EXPECT_TRUE(saw_lit_eighth_column) << "char " << int(c.ch) << " never lights column 8";
    }
  }
}

TEST_F(TextMode, BlinkShowsForegroundInFirstHalfOf32Frames) {
  // A full block has no background pixels of its own, so any background colour seen in the cell
  // means the character was hidden.
  put(0, 0, 0xDB, 0x80 | kBg << 4 | kFg);  // blinking full block
  put(1, 0, 0xDB, kBg << 4 | kFg);         // steady full block
  struct Case {
    int64_t frame;
    bool blink_enabled;
    Rgb blinking_cell, steady_cell;
  };
  // With blinking off, bit 7 brightens the background instead (colour 9).
  const Case cases[] = {
      {0, true, colour(kFg), colour(kFg)},   {15, true, colour(kFg), colour(kFg)},
      {16, true, colour(kBg), colour(kFg)},  {31, true, colour(kBg), colour(kFg)},
      {32, true, colour(kFg), colour(kFg)},  {48, true, colour(kBg), colour(kFg)},
      {16, false, colour(kFg), colour(kFg)},
  };
  for (const Case& c : cases) {
    s.frame = c.frame;
    s.blink_enabled = c.blink_enabled;
    const RgbImage image = render_display(s);
    EXPECT_EQ(pixel(image, 4, 8), c.blinking_cell) << "frame " << c.frame << " blink " << c.blink_enabled;
    // DBh repeats its eighth column into the ninth, so blinking has to hide that column together
    // with the other eight.
    EXPECT_EQ(pixel(image, 8, 8), c.blinking_cell) << "ninth column, frame " << c.frame;
    EXPECT_EQ(pixel(image, 9 + 4, 8), c.steady_cell) << "frame " << c.frame;
  }
}

TEST_F(TextMode, BitSevenPicksBackgroundByBlinkSetting) {
  // A space has no lit pixels, so the pixel read is always the background: colour 1 while bit 7
  // means blinking, and 1 | 8 = 9 once it belongs to the colour.
  put(0, 0, ' ', 0x80 | kBg << 4 | kFg);
  s.blink_enabled = true;
  EXPECT_EQ(pixel(render_display(s), 0, 0), colour(kBg));
  s.blink_enabled = false;
  EXPECT_EQ(pixel(render_display(s), 0, 0), colour(kBg | 0x08));
}

TEST_F(TextMode, CursorCoversItsScanLinesInForegroundWhileOn) {
  const int column = 5, row = 3;
  // The cell holds a space, so foreground pixels in it can come only from the cursor.
  put(column, row, ' ', kBg << 4 | kFg);
  struct Case {
    const char* name;
    int64_t frame;
    uint8_t start, end;
    uint16_t offset;
    int first_line, last_line;  // lit lines of the cell, or -1
  };
  // The cursor offset counts cells, not bytes: 3 * 80 + 5 = 245.
  const uint16_t here = row * 80 + column;
  const Case cases[] = {
      {"underline", 0, 0x0D, 0x0E, here, 13, 14},
      {"late in the on half", 7, 0x0D, 0x0E, here, 13, 14},
      {"off half", 8, 0x0D, 0x0E, here, -1, -1},
      {"end of off half", 15, 0x0D, 0x0E, here, -1, -1},
      {"next period", 16, 0x0D, 0x0E, here, 13, 14},
      {"full block", 0, 0x00, 0x0F, here, 0, 15},
      {"end past the cell", 0, 0x0E, 0x1F, here, 14, 15},
      {"hidden by bit 5", 0, 0x2D, 0x0E, here, -1, -1},
      {"end above start", 0, 0x0E, 0x0D, here, -1, -1},
      {"elsewhere", 0, 0x0D, 0x0E, here + 1, -1, -1},
  };
  for (const Case& c : cases) {
    s.frame = c.frame;
    s.cursor_start = c.start;
    s.cursor_end = c.end;
    s.cursor_offset = c.offset;
    const RgbImage image = render_display(s);
    for (int line = 0; line < 16; ++line) {
      // With both limits at -1 no line from 0 to 15 matches, so the whole cell is expected in the
      // background colour.
      const bool lit = line >= c.first_line && line <= c.last_line;
      for (int x = 0; x < 9; ++x) {
        ASSERT_EQ(pixel(image, column * 9 + x, row * 16 + line), colour(lit ? kFg : kBg))
            << c.name << ": line " << line << " column " << x;
      }
    }
  }
}

TEST_F(TextMode, CursorOffTheScreenDrawsNothing) {
  s.cursor_start = 0x00;
  s.cursor_end = 0x0F;
  // The screen has 2000 cells, numbered 0 to 1999, so this is the first offset past the end. The
  // rendering must equal one with the cursor hidden.
  s.cursor_offset = 2000;
  const RgbImage with_cursor = render_display(s);
  s.cursor_start = 0x20;
  EXPECT_EQ(with_cursor.rgb, render_display(s).rgb);
}

TEST_F(TextMode, ShortMemoryReadsAsBlankCells) {
  s.memory.clear();
  const RgbImage image = render_display(s);
  ASSERT_EQ(image.rgb.size(), 720u * 400 * 3);
  // Cells without memory read as character 0 with attribute 0. Colour 0 goes through palette entry
  // 60 to {243, 0, 28}, so an image merely left black would fail here.
  EXPECT_EQ(pixel(image, 719, 399), colour(0));
}

TEST(RenderDisplay, ScreenOffIsBlackAtTheModesSize) {
  struct Case {
    uint8_t mode;
    size_t memory_size;
    int width, height;
  };
  for (const Case& c : {Case{0x03, 4000, 720, 400}, Case{0x13, 64000, 320, 200}}) {
    DisplaySnapshot s;
    s.mode = c.mode;
    s.screen_off = true;
    // Every DAC entry is white, so whatever the memory or palette selects would show. Black can
    // come only from the screen being off.
    s.dac.fill(63);
    s.attribute_palette.fill(7);
    s.memory.assign(c.memory_size, 0xDB);
    const RgbImage image = render_display(s);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.rgb, std::vector<uint8_t>(static_cast<size_t>(c.width) * c.height * 3, 0))
        << "mode " << int(c.mode);
  }
}

// Alternates black and white, one pixel wide, starting with black at 0. Such stripes make a blend
// visible at once, since it gives a grey that the source does not contain.
RgbImage pattern(int width, int height, bool vertical_stripes) {
  RgbImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t v = ((vertical_stripes ? x : y) % 2) ? 255 : 0;
      for (int c = 0; c < 3; ++c) image.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] = v;
    }
  }
  return image;
}

TEST(ScaleSharp, ProducesExactlyTheRequestedSize) {
  struct Case {
    int in_w, in_h, out_w, out_h;
  };
  // Besides enlarging, the cases shrink an image, keep its size, and stretch a single pixel by
  // different amounts in each direction.
  const Case cases[] = {
      {320, 200, 1280, 960}, {720, 400, 1024, 768}, {320, 200, 640, 480},
      {320, 200, 100, 50},   {720, 400, 720, 400},  {1, 1, 7, 3},
  };
  for (const Case& c : cases) {
    const RgbImage out = scale_sharp(pattern(c.in_w, c.in_h, true), c.out_w, c.out_h);
    EXPECT_EQ(out.width, c.out_w);
    EXPECT_EQ(out.height, c.out_h);
    EXPECT_EQ(out.rgb.size(), static_cast<size_t>(c.out_w) * c.out_h * 3)
        << c.in_w << "x" << c.in_h << " -> " << c.out_w << "x" << c.out_h;
  }
}

TEST(ScaleSharp, WholeMultipleIsPlainPixelRepetition) {
  const RgbImage in = pattern(720, 400, true);
  EXPECT_EQ(scale_sharp(in, 720, 400).rgb, in.rgb);
  const RgbImage stripes = pattern(320, 200, false);
  const RgbImage out = scale_sharp(stripes, 640, 400);
  // At twice the size, output row y is source row y / 2 and column 17 comes from source column 8.
  for (int y = 0; y < 400; ++y) ASSERT_EQ(pixel(out, 17, y), pixel(stripes, 8, y / 2)) << "row " << y;
}

TEST(ScaleSharp, Mode13hTo1280x960KeepsHardEdgesAcrossAndBlendsDown) {
  // 320 goes 4 times into 1280, so columns are repeated exactly; 200 rows
  // become 800 and are then stretched to 960, which has to blend.
  const RgbImage columns = pattern(320, 200, true);
  const RgbImage out = scale_sharp(columns, 1280, 960);
  // All rows of this source are alike, so blending downwards mixes equal values and must leave the
  // columns exact, at the edges and in the middle.
  for (int y : {0, 1, 479, 959}) {
    for (int x = 0; x < 1280; ++x) {
      ASSERT_EQ(pixel(out, x, y), pixel(columns, x / 4, 0)) << "x " << x << " y " << y;
    }
  }

  const RgbImage rows = scale_sharp(pattern(320, 200, false), 1280, 960);
  bool blended = false;
  for (int y = 0; y < 960; ++y) {
    const int v = std::get<0>(pixel(rows, 0, y));
    blended |= v != 0 && v != 255;
  }
  EXPECT_TRUE(blended);
  // The outermost rows stay pure because positions beyond the first or last source row are held at
  // it. Source row 0 is black and row 199, being odd, is white.
  EXPECT_EQ(pixel(rows, 0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixel(rows, 0, 959), (Rgb{255, 255, 255}));
}

// The sharp scaling written out the plain way, pixel by pixel, with weights
// in 256ths as the window's scaler uses them.
RgbImage reference_sharp(const RgbImage& image, int width, int height) {
  // For each output position this gives the two source positions to mix and the weight of the
  // second. The source is first enlarged by a whole factor, then sampled linearly at pixel
  // centres.
  auto taps = [](int source, int factor, int destination) {
    std::vector<std::tuple<int, int, uint32_t>> t;
    const int64_t enlarged = static_cast<int64_t>(source) * factor;
    for (int d = 0; d < destination; ++d) {
      // Positions are in 256ths of an enlarged pixel. For 200 to 960 the factor is 4, making 800
      // rows. Output row 4 gives 9 * 800 * 256 / 1920 - 128 = 832, which is enlarged row 3 with
      // weight 64, so source rows 0 and 1 are mixed 192 to 64.
      int64_t pos = ((2 * static_cast<int64_t>(d) + 1) * enlarged * 256) / (2 * destination) - 128;
      // The first centre can fall before the source: output row 0 in the same example gives 106 -
      // 128 = -22, held at 0.
      pos = std::clamp<int64_t>(pos, 0, (enlarged - 1) * 256);
      const int64_t e0 = pos >> 8, e1 = std::min<int64_t>(e0 + 1, enlarged - 1);
      t.emplace_back(static_cast<int>(e0 / factor), static_cast<int>(e1 / factor), static_cast<uint32_t>(pos & 0xFF));
    }
    return t;
  };
  auto blend = [](uint32_t a, uint32_t b, uint32_t w) {
    // Adding 128 rounds to nearest. A weight of 0 returns a exactly, and equal inputs come back
    // unchanged.
    return static_cast<uint8_t>((a * (256 - w) + b * w + 128) >> 8);
  };
  // When shrinking, the division gives 0. The factor must stay at least 1, since the positions are
  // later divided by it.
  const auto xs = taps(image.width, std::max(1, width / image.width), width);
  const auto ys = taps(image.height, std::max(1, height / image.height), height);
  RgbImage out{width, height, {}};
  for (const auto& [y0, y1, wy] : ys)
    for (const auto& [x0, x1, wx] : xs)
      for (int c = 0; c < 3; ++c) {
        auto at = [&](int x, int y) { return image.rgb[(static_cast<size_t>(y) * image.width + x) * 3 + c]; };
        // Across first, then down, rounding to a byte after each step. Another order or a wider
        // intermediate could differ by one, and the comparison is exact.
        out.rgb.push_back(blend(blend(at(x0, y0), at(x1, y0), wx), blend(at(x0, y1), at(x1, y1), wx), wy));
      }
  return out;
}

TEST(RgbSharpScaler, GivesTheSameBytesAsThePlainWayAtEverySizeARecordingUses) {
  // A photograph-like source: every byte different from its neighbours.
  auto noise = [](int w, int h) {
    RgbImage image{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
    uint32_t x = 12345;
    // The seed is fixed, so every run sees the same bytes. The unsigned product wraps by
    // definition, and the top byte of the state is used.
    for (uint8_t& b : image.rgb) b = static_cast<uint8_t>((x = x * 1664525 + 1013904223) >> 24);
    return image;
  };
  struct Case {
    int in_w, in_h, out_w, out_h;
  };
  // The sizes mix whole multiples, where every weight is 0 (320 to 960), with blended axes (200 to
  // 720 by way of 600), odd sizes and shrinking.
  const Case cases[] = {{320, 200, 640, 480}, {320, 200, 960, 720},  {720, 400, 640, 480}, {720, 400, 960, 720},
                        {320, 200, 320, 240}, {320, 200, 1280, 800}, {720, 400, 1440, 800}, {320, 200, 643, 517},
                        {7, 5, 3, 2},        {7, 5, 35, 26},       {40, 25, 320, 240},   {3, 2, 21, 14}};
  for (const Case& c : cases) {
    const RgbImage in = noise(c.in_w, c.in_h);
    const RgbImage want = reference_sharp(in, c.out_w, c.out_h);
    EXPECT_TRUE(scale_sharp(in, c.out_w, c.out_h).rgb == want.rgb)
        << c.in_w << "x" << c.in_h << " -> " << c.out_w << "x" << c.out_h;
    // Into a part of a larger picture, twice with one scaler, leaving the
    // rest alone.
    media::RgbSharpScaler scaler(c.in_w, c.in_h, c.out_w, c.out_h);
    const int canvas_w = c.out_w + 5;
    // The canvas is five pixels wider and two rows taller than the output, and filled with 77. The
    // picture starts at row 1, column 3, which leaves a border on all four sides to show a write
    // outside it.
    std::vector<uint8_t> canvas(static_cast<size_t>(canvas_w) * (c.out_h + 2) * 3, 77);
    for (int pass = 0; pass < 2; ++pass)
      scaler.scale(in.rgb.data(), &canvas[(static_cast<size_t>(canvas_w) + 3) * 3], static_cast<size_t>(canvas_w) * 3);
    bool same = true, rest_kept = true;
    for (int y = 0; y < c.out_h + 2; ++y)
      for (int x = 0; x < canvas_w; ++x)
        for (int k = 0; k < 3; ++k) {
          const uint8_t got = canvas[(static_cast<size_t>(y) * canvas_w + x) * 3 + k];
          const bool inside = y >= 1 && y <= c.out_h && x >= 3 && x < 3 + c.out_w;
          // The canvas position is moved back by one row and three columns to find the matching
          // byte of the reference.
          if (inside) same &= got == want.rgb[(static_cast<size_t>(y - 1) * c.out_w + (x - 3)) * 3 + k];
          else rest_kept &= got == 77;
        }
    EXPECT_TRUE(same) << "placed " << c.in_w << "x" << c.in_h << " -> " << c.out_w << "x" << c.out_h;
    EXPECT_TRUE(rest_kept) << "placed " << c.in_w << "x" << c.in_h << " -> " << c.out_w << "x" << c.out_h;
  }
}

TEST(WritePng, RoundTripsThroughLibpng) {
  RgbImage image{5, 3, {}};
  // 45 bytes for 5 by 3 pixels, wrapping past 255. The sides differ, so swapped dimensions would
  // show.
  for (int i = 0; i < 5 * 3 * 3; ++i) image.rgb.push_back(static_cast<uint8_t>(i * 17 + 3));
  const std::string path = testing::TempDir() + "/kelvra_display_test.png";
  std::string error;
  ASSERT_TRUE(write_png(path, image, &error)) << error;

  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << png.message;
  EXPECT_EQ(png.width, 5u);
  EXPECT_EQ(png.height, 3u);
  // At this point the format is still the file's own. The next line overwrites it with the layout
  // wanted from libpng, and PNG_IMAGE_SIZE depends on that, so the order matters.
  EXPECT_EQ(png.format & PNG_FORMAT_FLAG_COLOR, PNG_FORMAT_FLAG_COLOR);
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> back(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, back.data(), 0, nullptr)) << png.message;
  EXPECT_EQ(back, image.rgb);
  std::filesystem::remove(path);
}

TEST(WritePng, FailsWithAReason) {
  const RgbImage good{2, 2, std::vector<uint8_t>(12, 9)};
  // One byte short of the 2 * 2 * 3 = 12 that the size calls for.
  const RgbImage short_pixels{2, 2, std::vector<uint8_t>(11, 9)};
  const std::string missing_dir = testing::TempDir() + "/kelvra-no-such-dir/out.png";
  struct Case {
    const char* name;
    std::string path;
    const RgbImage* image;
    bool path_exists_before;
  };
  const Case cases[] = {
      {"directory does not exist", missing_dir, &good, false},
      {"pixels do not fill the image", testing::TempDir() + "/kelvra_short.png", &short_pixels, false},
      {"device is full", "/dev/full", &good, true},
  };
  for (const Case& c : cases) {
    // Skips the device case on a system that has no /dev/full.
    if (c.path_exists_before && !std::filesystem::exists(c.path)) continue;
    std::string error;
    EXPECT_FALSE(write_png(c.path, *c.image, &error)) << c.name;
    EXPECT_NE(error.find(c.path), std::string::npos) << c.name << ": " << error;
    // A failed write must leave no file behind, and must not remove a device that was there
    // before.
    EXPECT_EQ(std::filesystem::exists(c.path), c.path_exists_before) << c.name;
  }
}

}  // namespace
}  // namespace pc
