// What the host draws over the picture: the on-screen display's timing, its
// letters in the VGA's font on the picture's text grid, and that none of it
// reaches the frame a screenshot is taken from.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/desktop/overlay.h"
#include "hosts/desktop/presentation.h"
#include "media/sharp_scaler.h"
#include "pc/display.h"

namespace {

using desktop::Overlay;
using desktop::OverlayLine;

// 00RRGGBB pixels, as the window's surface path has them.
uint32_t pack(const desktop::Rgb& c) { return uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2]; }

TEST(OnScreenDisplay, AMessageHoldsThenFadesAway) {
  struct Row {
    uint32_t elapsed_ms;
    int alpha;        // of the message
    int next_in_ms;   // -1: nothing more changes
  };
  const Row rows[] = {
      {0, 255, 1500},    {1000, 255, 500},  {1499, 255, 1},    {1500, 255, 33},
      {1750, 127, 33},   {1980, 10, 20},    {1999, -1, 1},     {2000, -1, -1},
      {60000, -1, -1},
  };
  desktop::OnScreenDisplay osd;
  constexpr uint32_t kSaidAt = 4'294'960'000u;  // the ticks wrap on the way
  osd.say("volume 90%", kSaidAt);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.elapsed_ms);
    const uint32_t now = kSaidAt + r.elapsed_ms;
    const Overlay o = osd.overlay(now);
    if (r.alpha < 0) {
      EXPECT_TRUE(o.empty());
    } else {
      ASSERT_EQ(o.lines.size(), 1u);
      EXPECT_EQ(o.lines[0].text, "volume 90%");
      EXPECT_EQ(o.lines[0].alpha, r.alpha);
      EXPECT_TRUE(o.lines[0].box);
    }
    EXPECT_EQ(osd.next_change_in_ms(now).value_or(-1), r.next_in_ms);
  }
}

TEST(OnScreenDisplay, PausedStaysAboveTheMessagesAndANewMessageStartsAgain) {
  desktop::OnScreenDisplay osd;
  EXPECT_TRUE(osd.overlay(0).empty());
  EXPECT_FALSE(osd.next_change_in_ms(0));
  osd.set_paused(true);
  osd.say("muted", 100);
  Overlay o = osd.overlay(1000);
  ASSERT_EQ(o.lines.size(), 2u);
  EXPECT_EQ(o.lines[0].text, "paused");
  EXPECT_EQ(o.lines[1].text, "muted");
  EXPECT_EQ(o.lines[1].row, o.lines[0].row + 1);
  // Long after: the message has gone, "paused" has not, and nothing wakes
  // the window for it.
  o = osd.overlay(10'000);
  ASSERT_EQ(o.lines.size(), 1u);
  EXPECT_EQ(o.lines[0].alpha, 255);
  EXPECT_FALSE(osd.next_change_in_ms(10'000));
  osd.say("volume 100%", 10'000);
  EXPECT_EQ(osd.overlay(11'000).lines.size(), 2u);
  osd.set_paused(false);
  EXPECT_EQ(osd.overlay(11'000).lines.at(0).text, "volume 100%");
}

// A picture of 720x400, the text screen's own size: one grid cell is then
// exactly one 9x16 character cell of the VGA.
TEST(Overlay, LettersAreTheVgasFontOnTheTextGrid) {
  constexpr desktop::Size kSize{720, 400};
  constexpr uint32_t kPicture = 0x00405060;
  std::vector<uint32_t> pixels(static_cast<size_t>(kSize.w) * kSize.h, kPicture);
  Overlay o;
  o.lines.push_back({"A\xC4", 10, 3, {255, 255, 85}, false, 255});
  desktop::paint_overlay(o, pixels.data(), kSize.w * 4, kSize, pack);
  for (int ch = 0; ch < 2; ++ch) {
    const uint8_t c = ch == 0 ? 'A' : 0xC4;
    const uint8_t* glyph = pc::text_font_glyph(c);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 9; ++x) {
        const bool lit = x < 8 ? (glyph[y] & (0x80 >> x)) != 0 : (c == 0xC4 && (glyph[y] & 1));
        const uint32_t got = pixels[static_cast<size_t>(3 * 16 + y) * kSize.w + (10 + ch) * 9 + x];
        ASSERT_EQ(got, lit ? 0x00FFFF55u : kPicture) << "character " << ch << " at (" << x << ", " << y << ")";
      }
    }
  }
  // Nothing else changed.
  size_t changed = 0;
  for (uint32_t p : pixels) changed += p != kPicture;
  size_t lit = 0;
  for (int ch = 0; ch < 2; ++ch)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 9; ++x) lit += pixels[static_cast<size_t>(3 * 16 + y) * kSize.w + (10 + ch) * 9 + x] != kPicture;
  EXPECT_EQ(changed, lit);
  EXPECT_GT(lit, 20u);
}

TEST(Overlay, FadesBoxesAndStaysInsideThePicture) {
  // 160x50 pixels: cells of 2x2. A guard row on each side catches a write
  // past the picture.
  constexpr desktop::Size kSize{160, 50};
  constexpr uint32_t kGuard = 0x00ABCDEF;
  constexpr uint32_t kPicture = 0x00C8C8C8;
  const size_t stride = kSize.w + 2;
  std::vector<uint32_t> buffer((kSize.h + 2) * stride, kGuard);
  for (int y = 0; y < kSize.h; ++y)
    for (int x = 0; x < kSize.w; ++x) buffer[(y + 1) * stride + x + 1] = kPicture;
  uint32_t* picture = &buffer[stride + 1];
  Overlay o;
  // Half faded, boxed, and running past the grid's right edge; a line below
  // the last row is not drawn at all.
  o.lines.push_back({std::string(100, '\xDB'), 70, 24, {255, 255, 255}, true, 128});
  o.lines.push_back({"x", 0, 25, {255, 255, 255}, true, 255});
  desktop::paint_overlay(o, picture, static_cast<ptrdiff_t>(stride * 4), kSize, pack);
  for (size_t i = 0; i < buffer.size(); ++i) {
    const size_t y = i / stride, x = i % stride;
    if (y == 0 || y == kSize.h + 1 || x == 0 || x == kSize.w + 1) {
      ASSERT_EQ(buffer[i], kGuard) << x << ", " << y;
    }
  }
  // Left of the box, the picture; in the box's cell before the text,
  // darkened; under a full block, half way from the box's shade to white.
  auto at = [&](int x, int y) { return picture[static_cast<size_t>(y) * stride + x] & 0xFF; };
  EXPECT_EQ(at(2 * 68, 48), 0xC8u) << "left of the box";
  const uint32_t boxed = at(2 * 69, 48);
  EXPECT_LT(boxed, 0xC8u) << "the box darkens";
  EXPECT_GT(boxed, 0u) << "but lets the picture through";
  const uint32_t block = at(2 * 75, 49);
  EXPECT_NEAR(static_cast<int>(block), (static_cast<int>(boxed) * 127 + 255 * 128) / 255, 1) << "half faded ink";
  EXPECT_EQ(at(0, 0), 0xC8u) << "the line below the grid is not drawn";
}

// The overlay is painted into the window's pixels, over the picture's top
// rows, and leaves the rest of the picture as it is.
TEST(Overlay, IsPaintedOverThePictureInTheWindowOnly) {
  pc::DisplaySnapshot s;
  s.mode = 0x13;
  s.memory.assign(65536, 7);
  s.dac[7 * 3] = 40;
  const media::IndexedImage frame = pc::render_indexed(s);
  desktop::Look look;
  look.overlay.lines.push_back({"saved kelvra-0001.png", 2, 1, {255, 255, 255}, true, 255});
  media::SharpScaler scaler;
  std::vector<uint32_t> with(960 * 720), without(960 * 720);
  desktop::paint_window(scaler, frame, media::pack_palette(frame, 16, 8, 0), 0, with.data(), 960 * 4, {960, 720}, true,
                        look, pack);
  desktop::paint_window(scaler, frame, media::pack_palette(frame, 16, 8, 0), 0, without.data(), 960 * 4, {960, 720},
                        true, {}, pack);
  EXPECT_NE(with, without) << "the window shows the overlay";
  // Below the overlay's rows the window is the frame's own picture.
  EXPECT_TRUE(std::equal(with.begin() + 960 * 120, with.end(), without.begin() + 960 * 120));
}

}  // namespace
