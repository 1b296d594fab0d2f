// The window's scaler and the window's picture: exactly the pixels of the
// headless screenshot scaled by media::scale_sharp, for photographs (every
// colour different) and the text screen, at the window sizes people use.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/desktop/geometry.h"
#include "hosts/desktop/presentation.h"
#include "media/scale.h"
#include "media/sharp_scaler.h"
#include "pc/display.h"

namespace {

// A fixed pseudo-random sequence, so a failure repeats.
struct Lcg {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

// Mode 13h like a photograph: smooth gradients with noise over all 256
// indices, and 256 different colours.
pc::DisplaySnapshot photograph(uint32_t seed) {
  Lcg rng{seed};
  pc::DisplaySnapshot s;
  s.mode = 0x13;
  s.memory.resize(65536);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      s.memory[static_cast<size_t>(y) * 320 + x] = static_cast<uint8_t>((x * 3 / 4 + y / 2 + rng.next() % 24) & 0xFF);
  for (auto& c : s.dac) c = static_cast<uint8_t>(rng.next() & 0x3F);
  return s;
}

// The text screen: every character and attribute, a cursor in view.
pc::DisplaySnapshot text_screen(uint32_t seed) {
  Lcg rng{seed};
  pc::DisplaySnapshot s;
  s.mode = 0x03;
  s.memory.resize(4000);
  for (auto& b : s.memory) b = static_cast<uint8_t>(rng.next());
  s.attribute_palette = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  for (auto& c : s.dac) c = static_cast<uint8_t>(rng.next() & 0x3F);
  s.cursor_offset = 81;
  return s;
}

pc::DisplaySnapshot screen_off(uint32_t seed) {
  pc::DisplaySnapshot s = photograph(seed);
  s.screen_off = true;
  return s;
}

// Destination pixels in the layout 00RRGGBB, with `rest` in the top byte.
media::RgbImage unpack(const std::vector<uint32_t>& pixels, int width, int height, ptrdiff_t pitch_pixels,
                       int x0 = 0, int y0 = 0) {
  media::RgbImage out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[static_cast<size_t>((y0 + y) * pitch_pixels + x0 + x)];
      uint8_t* o = &out.rgb[(static_cast<size_t>(y) * width + x) * 3];
      o[0] = static_cast<uint8_t>(p >> 16);
      o[1] = static_cast<uint8_t>(p >> 8);
      o[2] = static_cast<uint8_t>(p);
    }
  }
  return out;
}

// The first pixel that differs, for a message that shows where.
std::string first_difference(const media::RgbImage& got, const media::RgbImage& want) {
  if (got.width != want.width || got.height != want.height) return "sizes differ";
  for (size_t i = 0; i < got.rgb.size(); ++i) {
    if (got.rgb[i] != want.rgb[i]) {
      const size_t pixel = i / 3;
      return "first difference at (" + std::to_string(pixel % got.width) + ", " + std::to_string(pixel / got.width) +
             ") channel " + std::to_string(i % 3) + ": " + std::to_string(got.rgb[i]) + " against " +
             std::to_string(want.rgb[i]);
    }
  }
  return "";
}

struct ScaleRow {
  const char* name;
  pc::DisplaySnapshot (*frame)(uint32_t);
  int width, height;
};

class SharpScalerMatchesScaleSharp : public ::testing::TestWithParam<ScaleRow> {};

TEST_P(SharpScalerMatchesScaleSharp, PixelForPixel) {
  const ScaleRow& r = GetParam();
  media::SharpScaler scaler;
  // Two frames through one scaler: nothing of the first may stay behind.
  for (const uint32_t seed : {1u, 2u}) {
    const pc::DisplaySnapshot frame = r.frame(seed);
    const media::IndexedImage indexed = pc::render_indexed(frame);
    const media::RgbImage want = media::scale_sharp(pc::render_display(frame), r.width, r.height);
    // A pitch wider than a row, as a window surface may have.
    const ptrdiff_t pitch_pixels = r.width + 7;
    std::vector<uint32_t> out(static_cast<size_t>(pitch_pixels) * r.height, 0xDEADBEEF);
    scaler.plan(indexed.width, indexed.height, r.width, r.height);
    scaler.scale(indexed, media::pack_palette(indexed, 16, 8, 0, 0xFF000000u), out.data(),
                 pitch_pixels * static_cast<ptrdiff_t>(sizeof(uint32_t)));
    const media::RgbImage got = unpack(out, r.width, r.height, pitch_pixels);
    ASSERT_EQ(got.rgb, want.rgb) << "seed " << seed << ": " << first_difference(got, want);
    for (int y = 0; y < r.height; ++y) {
      ASSERT_EQ(out[static_cast<size_t>(y * pitch_pixels)] >> 24, 0xFFu) << "the fourth byte is kept";
      ASSERT_EQ(out[static_cast<size_t>(y * pitch_pixels + r.width)], 0xDEADBEEFu) << "past the row, row " << y;
    }
  }
}

const ScaleRow kScaleRows[] = {
    {"photograph_640x480", photograph, 640, 480},
    {"photograph_960x720", photograph, 960, 720},
    {"photograph_1280x960", photograph, 1280, 960},
    {"photograph_1440x1080", photograph, 1440, 1080},
    {"photograph_800x600", photograph, 800, 600},
    {"photograph_smaller_200x150", photograph, 200, 150},
    {"photograph_native_width_320x240", photograph, 320, 240},
    {"text_640x480", text_screen, 640, 480},
    {"text_960x720", text_screen, 960, 720},
    {"text_1440x1080", text_screen, 1440, 1080},
    {"text_native_width_720x540", text_screen, 720, 540},
    {"text_1x1", text_screen, 1, 1},
    {"screen_off_960x720", screen_off, 960, 720},
};

INSTANTIATE_TEST_SUITE_P(Frames, SharpScalerMatchesScaleSharp, ::testing::ValuesIn(kScaleRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Nearest neighbour, written again here: each pixel the source pixel under
// its centre.
media::RgbImage scale_nearest(const media::RgbImage& in, int width, int height) {
  media::RgbImage out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    const int sy = static_cast<int>((2LL * y + 1) * in.height / (2LL * height));
    for (int x = 0; x < width; ++x) {
      const int sx = static_cast<int>((2LL * x + 1) * in.width / (2LL * width));
      for (int c = 0; c < 3; ++c)
        out.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] = in.rgb[(static_cast<size_t>(sy) * in.width + sx) * 3 + c];
    }
  }
  return out;
}

// The whole window as both presentation paths show it: black bars and the
// picture in its place (the largest 4:3 area; whole multiples inside it for
// integer scaling), identical to the headless screenshot scaled to that
// place the way the scaling says.
struct WindowRow {
  const char* name;
  pc::DisplaySnapshot (*frame)(uint32_t);
  desktop::Size window;
  desktop::Scaling scaling = desktop::Scaling::Sharp;
};

class DesktopWindowPicture : public ::testing::TestWithParam<WindowRow> {};

TEST_P(DesktopWindowPicture, IsTheHeadlessScreenshotScaledIntoThe4x3Area) {
  const WindowRow& r = GetParam();
  const pc::DisplaySnapshot frame = r.frame(7);
  const media::IndexedImage indexed = pc::render_indexed(frame);
  const desktop::Rect area = desktop::picture_rect(r.scaling, {indexed.width, indexed.height}, r.window);
  const media::RgbImage shot = pc::render_display(frame);
  // Whole multiples are plain repetition, which sharp scaling is then too.
  const media::RgbImage want = r.scaling == desktop::Scaling::Nearest ? scale_nearest(shot, area.w, area.h)
                                                                      : media::scale_sharp(shot, area.w, area.h);
  constexpr uint32_t kBlack = 0xFF000000u;
  constexpr uint32_t kStale = 0x00123456u;  // what a resized surface may hold
  const ptrdiff_t pitch_pixels = r.window.w + 16;
  media::SharpScaler scaler;
  const media::Palette32 palette = media::pack_palette(indexed, 16, 8, 0, kBlack);

  for (const bool with_bars : {true, false}) {
    SCOPED_TRACE(with_bars ? "with bars" : "the area only");
    std::vector<uint32_t> out(static_cast<size_t>(pitch_pixels) * r.window.h, kStale);
    const desktop::Rect painted = desktop::paint_window(scaler, indexed, palette, kBlack, out.data(),
                                                pitch_pixels * static_cast<ptrdiff_t>(sizeof(uint32_t)), r.window,
                                                with_bars, desktop::Look{r.scaling, {}});
    EXPECT_EQ(painted, area);
    const media::RgbImage got = unpack(out, area.w, area.h, pitch_pixels, area.x, area.y);
    ASSERT_EQ(got.rgb, want.rgb) << first_difference(got, want);
    for (int y = 0; y < r.window.h; ++y) {
      for (int x = 0; x < r.window.w; ++x) {
        if (x >= area.x && x < area.x + area.w && y >= area.y && y < area.y + area.h) continue;
        ASSERT_EQ(out[static_cast<size_t>(y * pitch_pixels + x)], with_bars ? kBlack : kStale)
            << "bar pixel (" << x << ", " << y << ")";
      }
    }
  }
}

const WindowRow kWindowRows[] = {
    {"photograph_640x480", photograph, {640, 480}},
    {"photograph_960x720", photograph, {960, 720}},
    {"photograph_wide_900x600", photograph, {900, 600}},
    {"photograph_tall_640x800", photograph, {640, 800}},
    {"text_640x480", text_screen, {640, 480}},
    {"text_960x720", text_screen, {960, 720}},
    {"integer_photograph_960x720", photograph, {960, 720}, desktop::Scaling::Integer},
    {"integer_photograph_full_hd", photograph, {1920, 1080}, desktop::Scaling::Integer},
    {"integer_text_960x720", text_screen, {960, 720}, desktop::Scaling::Integer},
    {"nearest_photograph_900x600", photograph, {900, 600}, desktop::Scaling::Nearest},
    {"nearest_text_640x480", text_screen, {640, 480}, desktop::Scaling::Nearest},
    {"nearest_photograph_smaller_200x150", photograph, {200, 150}, desktop::Scaling::Nearest},
};

INSTANTIATE_TEST_SUITE_P(Windows, DesktopWindowPicture, ::testing::ValuesIn(kWindowRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
