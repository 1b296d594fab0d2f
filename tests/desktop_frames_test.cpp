// What the window redraws: only frames that look different, the newest one.
#include <gtest/gtest.h>

#include <functional>

#include "hosts/desktop/frame_slot.h"
#include "hosts/desktop/geometry.h"
#include "hosts/desktop/paced_clock.h"
#include "media/sharp_axis.h"

namespace {

// Compares hand-made display snapshots, window sizes and clock values with the desktop host's
// answers: whether two snapshots look the same, which frame the slot hands over, where the picture
// lies in the window, and when a wait ends. Two builders give a graphics and a text snapshot,
// which the tests copy and alter. The geometry and clock tests run through tables, tracing each
// row so that a failure names it. Only the slot test depends on the order of its calls, because an
// offer is judged against the ones before it.
pc::DisplaySnapshot graphics_frame() {
  pc::DisplaySnapshot s;
  s.mode = 0x13;
  s.memory.assign(64000, 1);
  // Component 3 is the red of colour 1, the colour that fills the memory, so changing it changes
  // every pixel.
  s.dac[3] = 63;
  s.frame = 100;
  return s;
}

// The 4000 bytes are 80x25 cells of a character and an attribute. Attribute 7 takes its ink from
// palette entry 7, the entry that the palette row alters.
pc::DisplaySnapshot text_frame() {
  pc::DisplaySnapshot s;
  s.mode = 0x03;
  s.memory.assign(4000, 0x07);
  s.attribute_palette = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  // 64 + 7 = 71 is still in this phase and 64 + 8 = 72 is in the next, which the two blink rows
  // rely on.
  s.frame = 64;  // the start of a blink phase
  return s;
}

// The base is a function, so each row builds its own snapshot and no change leaks into the next
// row.
struct Change {
  const char* name;
  std::function<pc::DisplaySnapshot()> base;
  std::function<void(pc::DisplaySnapshot&)> change;
  bool same;
};

TEST(DesktopFrames, OnlyAVisibleChangeMakesANewPicture) {
  // The DAC row alters the last component of colour 255, which no pixel uses, and still expects a
  // new picture: the whole DAC is compared, not just the colours on screen.
  const Change kChanges[] = {
      {"mode 13h: the next frame alone", graphics_frame, [](auto& s) { s.frame += 1; }, true},
      {"mode 13h: one DAC component", graphics_frame, [](auto& s) { s.dac[767] = 1; }, false},
      {"mode 13h: one pixel", graphics_frame, [](auto& s) { s.memory[63999] = 2; }, false},
      {"mode 13h: PEL mask", graphics_frame, [](auto& s) { s.pel_mask = 0x0F; }, false},
      {"screen turned off", graphics_frame, [](auto& s) { s.screen_off = true; }, false},
      {"text mode: the next frame in the same blink phase", text_frame, [](auto& s) { s.frame += 7; }, true},
      {"text mode: the cursor blinks", text_frame, [](auto& s) { s.frame += 8; }, false},
      {"text mode: a character", text_frame, [](auto& s) { s.memory[0] = 'A'; }, false},
      {"text mode: the cursor moves", text_frame, [](auto& s) { s.cursor_offset = 81; }, false},
      {"text mode: the cursor shape", text_frame, [](auto& s) { s.cursor_start = 0x20; }, false},
      {"text mode: the attribute palette", text_frame, [](auto& s) { s.attribute_palette[7] = 63; }, false},
      {"text mode: blinking off", text_frame, [](auto& s) { s.blink_enabled = false; }, false},
      {"mode 13h to text", graphics_frame, [](auto& s) { s.mode = 0x03; }, false},
  };
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.name);
    const pc::DisplaySnapshot before = c.base();
    // The change is made to a copy, so it is the only difference between the two snapshots.
    pc::DisplaySnapshot after = before;
    c.change(after);
    EXPECT_EQ(desktop::same_picture(before, after), c.same);
  }
}

// Either difference below would make a new picture on a lit screen, so equality here can only come
// from the screen being off.
TEST(DesktopFrames, AScreenThatIsOffIsBlackWhateverItHolds) {
  pc::DisplaySnapshot a = graphics_frame(), b = graphics_frame();
  a.screen_off = b.screen_off = true;
  b.memory[0] = 9;
  b.dac[0] = 63;
  EXPECT_TRUE(desktop::same_picture(a, b));
}

// The result of offer says whether to wake the window, not whether the frame was kept: b gets
// false and is still the frame taken.
TEST(DesktopFrames, TheSlotWakesOnceAndHandsOverTheNewest) {
  desktop::FrameSlot slot;
  pc::DisplaySnapshot a = graphics_frame();
  pc::DisplaySnapshot b = a;
  // The red of colour 1 tells the frames apart: 63 in a, 62 in b, 61 in c.
  b.dac[3] = 62;
  pc::DisplaySnapshot c = b;
  c.dac[3] = 61;

  EXPECT_TRUE(slot.offer(a));    // empty slot: wake the window
  EXPECT_FALSE(slot.offer(a));   // unchanged: dropped
  EXPECT_FALSE(slot.offer(b));   // changed, but the window is already woken
  auto taken = slot.take();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->dac[3], 62);  // the newest; frame a was skipped whole
  EXPECT_FALSE(slot.take().has_value());

  EXPECT_FALSE(slot.offer(b));   // still the picture last offered: nothing to draw
  EXPECT_FALSE(slot.take().has_value());
  // The earlier take emptied the slot, so a changed picture has to wake the window again.
  EXPECT_TRUE(slot.offer(c));
  EXPECT_EQ(slot.take()->dac[3], 61);
}

// In 900x600 the full height allows 600 * 4 / 3 = 800 of width, and the 100 left over make two
// bars of 50. An output without width gives an empty rectangle.
TEST(DesktopGeometry, ThePictureFillsTheLargest4x3AreaWithBarsAround) {
  struct Row {
    int out_w, out_h;
    desktop::Rect expected;
  };
  const Row kRows[] = {
      {960, 720, {0, 0, 960, 720}},   {900, 600, {50, 0, 800, 600}}, {640, 800, {0, 160, 640, 480}},
      {1024, 768, {0, 0, 1024, 768}}, {1920, 1080, {240, 0, 1440, 1080}}, {0, 600, {}},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::to_string(r.out_w) + "x" + std::to_string(r.out_h));
    EXPECT_EQ(desktop::fit_4x3(r.out_w, r.out_h), r.expected);
  }
}

// Full HD has a 4:3 area of 1440x1080. There 4x5 gives 1280x1000, and the borders are (1920 -
// 1280) / 2 = 320 and (1080 - 1000) / 2 = 40. When not even 1x fits, the 4:3 area is used instead.
TEST(DesktopGeometry, IntegerScalingTakesWholeFactorsNearest4x3WithBordersAround) {
  struct Row {
    const char* name;
    desktop::Size source, out;
    desktop::Rect expected;
  };
  const Row kRows[] = {
      // 3x3 (16:10) is nearer 4:3 than 2x3, the only other pair that fits.
      {"mode 13h in 960x720", {320, 200}, {960, 720}, {0, 60, 960, 600}},
      {"mode 13h in 1600x1200: 5x6 is exactly 4:3", {320, 200}, {1600, 1200}, {0, 0, 1600, 1200}},
      {"mode 13h in 1920x1440: 6x7 within 5 % of 4:3 and larger", {320, 200}, {1920, 1440}, {0, 20, 1920, 1400}},
      {"mode 13h full HD: inside the 4:3 area", {320, 200}, {1920, 1080}, {320, 40, 1280, 1000}},
      {"mode 13h in a window smaller than 2x", {320, 200}, {400, 300}, {40, 50, 320, 200}},
      {"text in 960x720: only 1x fits", {720, 400}, {960, 720}, {120, 160, 720, 400}},
      {"text in 1440x1080: 2x2, none nearer 4:3 fits", {720, 400}, {1440, 1080}, {0, 140, 1440, 800}},
      {"smaller than the picture: the area, filled", {720, 400}, {640, 480}, {0, 0, 640, 480}},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(desktop::picture_rect(desktop::Scaling::Integer, r.source, r.out), r.expected);
    // The other two scalings ignore the source size and fill the 4:3 area in every row.
    EXPECT_EQ(desktop::picture_rect(desktop::Scaling::Sharp, r.source, r.out), desktop::fit_4x3(r.out.w, r.out.h));
    EXPECT_EQ(desktop::picture_rect(desktop::Scaling::Nearest, r.source, r.out), desktop::fit_4x3(r.out.w, r.out.h));
  }
}

TEST(DesktopGeometry, TheSharpStageIsTheLargestWholeMultiplePerAxis) {
  // Each axis gets its own factor, so the stage may be stretched unevenly: 800 / 320 gives 2 and
  // 600 / 200 gives 3.
  const auto sharp_stage = [](desktop::Size native, desktop::Size dest) {
    return desktop::Size{native.w * media::sharp::whole_factor(native.w, dest.w),
                     native.h * media::sharp::whole_factor(native.h, dest.h)};
  };
  struct Row {
    desktop::Size native, dest, expected;
  };
  const Row kRows[] = {
      {{320, 200}, {800, 600}, {640, 600}},   // 2x wide, 3x high, then linear to 800x600
      {{320, 200}, {960, 720}, {960, 600}},
      {{320, 200}, {640, 480}, {640, 400}},
      {{720, 400}, {640, 480}, {720, 400}},   // smaller than the image: never below 1x
      {{720, 400}, {1440, 1080}, {1440, 800}},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::to_string(r.dest.w) + "x" + std::to_string(r.dest.h));
    EXPECT_EQ(sharp_stage(r.native, r.dest), r.expected);
  }
  // Both sizes are exactly 4:3 with a whole factor across, 3 and 2; the heights are scaled by 3.6
  // and 2.7.
  EXPECT_EQ(desktop::screenshot_4x3_size({320, 200}), (desktop::Size{960, 720}));
  EXPECT_EQ(desktop::screenshot_4x3_size({720, 400}), (desktop::Size{1440, 1080}));
}

// A wait lands on its deadline however late the host woke, so a 64 us
// retrace is seen; a wait cut short by a key is at the host's moment.
TEST(DesktopPacedClock, AWaitReachesItsDeadlineOrTheMomentItWasCutShort) {
  struct Row {
    const char* name;
    pc::Nanos now, until, host_now;
    bool woken;
    pc::Nanos expected;
  };
  // A woken wait ends at the earlier of the host's moment and the deadline, any other wait at its
  // deadline. The last row keeps time from running backwards: a deadline of 2000 seen at 3000
  // gives 3000.
  const Row kRows[] = {
      {"deadline, host woke late", 1000, 2000, 2600, false, 2000},
      {"deadline, host exactly on time", 1000, 2000, 2000, false, 2000},
      {"key before the deadline", 1000, 2000, 1500, true, 1500},
      {"key after the deadline had passed", 1000, 2000, 2600, true, 2000},
      {"key while waiting for nothing else", 1000, pc::kNever, 7000, true, 7000},
      {"a deadline already behind", 3000, 2000, 3500, false, 3000},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(desktop::wait_reached(r.now, r.until, r.host_now, r.woken), r.expected);
  }
}

}  // namespace
