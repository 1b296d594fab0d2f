// The GIF made here, read back by a reader of the tests' own: every picture
// shown exactly for its time, only what changed stored (whole or as its
// changed pixels, the smaller), stills held as one frame, more colours than
// one table holds, stills longer than a delay holds, and GIF's hundredths
// rounded so that no time is lost.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gif_reader.h"
#include "recording/gif.h"
#include "recording/gif_output.h"

namespace {

using recording::GifEncoder;
using recording::Rgb24;
using test_support::GifCanvas;
using test_support::GifFrame;

struct Shown {
  std::vector<GifFrame> frames;
  std::vector<GifCanvas> canvases;
  int width = 0, height = 0;
};

Shown read_back(const std::vector<uint8_t>& bytes) {
  Shown s;
  const test_support::Gif gif = test_support::read_gif(bytes, [&](const GifFrame&, const GifCanvas& canvas) {
    s.canvases.push_back(canvas);
  });
  s.frames = gif.frames;
  s.width = gif.width;
  s.height = gif.height;
  EXPECT_TRUE(gif.loops);
  return s;
}

std::vector<Rgb24> noise(int width, int height, uint32_t seed, int colours) {
  std::mt19937 random(seed);
  std::vector<Rgb24> picture(static_cast<size_t>(width) * height);
  for (Rgb24& c : picture) {
    const uint32_t k = random() % static_cast<uint32_t>(colours);
    c = k << 16 | ((k * 7) & 0xFF) << 8 | ((k * 13) & 0xFF);
  }
  return picture;
}

// Hundredths from each frame's exact time, rounded: the delays between them
// carry the rounding on, so that their sum is the time to the nearest.
TEST(Gif, FrameTimesAreRoundedHundredthsSoNoTimeIsLost) {
  struct Case {
    recording::Rate rate;
    std::vector<int64_t> want;  // frames 0, 1, 2...
  };
  const Case cases[] = {
      {{50, 1}, {0, 2, 4, 6, 8}},
      {{30, 1}, {0, 3, 7, 10, 13, 17, 20}},
      {{24000, 1001}, {0, 4, 8, 13, 17, 21}},  // 4.17 hundredths a frame
      {{1, 3}, {0, 300, 600}},
  };
  for (const Case& c : cases)
    for (size_t j = 0; j < c.want.size(); ++j)
      EXPECT_EQ(recording::gif_time_cs(static_cast<int64_t>(j), c.rate), c.want[j]) << c.rate.num << " frame " << j;
  // An hour at 30 frames a second ends on the hour exactly.
  EXPECT_EQ(recording::gif_time_cs(30 * 3600, {30, 1}), 360'000);
}

// Four pictures: a first, the same again (merged), one pixel changed, a
// new picture; each decodes exactly, for the time it was shown.
TEST(Gif, EachPictureDecodesExactlyForItsTimeAndOnlyChangesAreStored) {
  constexpr int kWidth = 37, kHeight = 23;
  const std::vector<Rgb24> first = noise(kWidth, kHeight, 1, 200);
  std::vector<Rgb24> dot = first;
  dot[5 * kWidth + 30] = 0xABCDEF;
  const std::vector<Rgb24> second = noise(kWidth, kHeight, 2, 16);
  GifEncoder gif(kWidth, kHeight);
  gif.begin();
  gif.show(first.data(), 0);
  gif.show(first.data(), 4);  // still: no frame
  gif.show(dot.data(), 10);
  gif.show(second.data(), 12);
  gif.end(15);

  const Shown s = read_back(gif.bytes());
  ASSERT_EQ(s.width, kWidth);
  ASSERT_EQ(s.height, kHeight);
  ASSERT_EQ(s.frames.size(), 3u);
  EXPECT_EQ(gif.frames_stored(), 3);
  const std::vector<const std::vector<Rgb24>*> pictures = {&first, &dot, &second};
  const int delays[] = {10, 2, 3};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(s.canvases[k], *pictures[k]) << "frame " << k;
    EXPECT_EQ(s.frames[k].delay_cs, delays[k]) << "frame " << k;
  }
  // The dot alone is stored: a 1x1 image at its place.
  EXPECT_EQ(s.frames[1].x, 30);
  EXPECT_EQ(s.frames[1].y, 5);
  EXPECT_EQ(s.frames[1].width, 1);
  EXPECT_EQ(s.frames[1].height, 1);
}

// A change is stored the smaller way: its changed pixels alone, the rest
// transparent, or its whole rectangle in its own colours. A smooth picture
// over noise scattered on half its pixels needs no map of which pixels
// changed when drawn whole; two dots at opposite corners of noise are
// nearly all transparent. Either way the picture decodes exactly.
TEST(Gif, AChangeIsStoredWholeOrAsItsChangedPixelsWhicheverIsSmaller) {
  constexpr int kWidth = 96, kHeight = 64;
  std::vector<Rgb24> smooth(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) smooth[static_cast<size_t>(y) * kWidth + x] = static_cast<Rgb24>((x / 8 + y / 4) * 0x030201);
  std::vector<Rgb24> speckled = smooth;
  const std::vector<Rgb24> speckles = noise(kWidth, kHeight, 6, 64);
  for (size_t i = 0; i < speckled.size(); ++i)
    if (speckles[i] & 0x10000) speckled[i] = speckles[i] | 0x800000;
  const std::vector<Rgb24> noisy = noise(kWidth, kHeight, 7, 200);
  std::vector<Rgb24> dots = noisy;
  dots.front() = 0xFEDCBA;
  dots.back() = 0xABCDEF;
  struct Case {
    const char* name;
    const std::vector<Rgb24>* before;
    const std::vector<Rgb24>* after;
    bool whole;
  };
  const Case cases[] = {
      {"smooth over speckles", &speckled, &smooth, true},
      {"two dots on noise", &noisy, &dots, false},
  };
  for (const Case& c : cases) {
    GifEncoder gif(kWidth, kHeight);
    gif.begin();
    gif.show(c.before->data(), 0);
    gif.show(c.after->data(), 2);
    gif.end(4);
    const Shown s = read_back(gif.bytes());
    ASSERT_EQ(s.frames.size(), 2u) << c.name;
    EXPECT_EQ(s.canvases[0], *c.before) << c.name;
    EXPECT_EQ(s.canvases[1], *c.after) << c.name;
    EXPECT_EQ(s.frames[1].width, kWidth) << c.name;
    EXPECT_EQ(s.frames[1].height, kHeight) << c.name;
    EXPECT_EQ(s.frames[1].transparent < 0, c.whole) << c.name << ": stored " << (c.whole ? "as changes" : "whole");
  }
}

// A picture of 256 colours changing everywhere at once (the transparent
// index leaves 255 for the changes) is one image drawn whole, for its time;
// more than 256 colours in the changed rectangle (a text screen's colours
// beside a picture's) are several images shown together. In a large one
// the LZW table fills and is cleared many times over.
TEST(Gif, ManyColoursStillDecodeExactly) {
  constexpr int kWidth = 320, kHeight = 200;
  std::vector<Rgb24> all(static_cast<size_t>(kWidth) * kHeight);
  for (size_t i = 0; i < all.size(); ++i) all[i] = (static_cast<Rgb24>((i * 7919) % 256) * 0x010101u) ^ 1;
  const std::vector<Rgb24> next = noise(kWidth, kHeight, 3, 256);
  std::vector<Rgb24> more = noise(kWidth, kHeight, 4, 256);
  for (size_t i = 0; i < 60; ++i) more[i * 97] = 0x400000 | static_cast<Rgb24>(i);
  GifEncoder gif(kWidth, kHeight);
  gif.begin();
  gif.show(all.data(), 0);
  gif.show(next.data(), 2);
  gif.show(more.data(), 6);
  gif.end(10);
  const Shown s = read_back(gif.bytes());
  // What is shown after each image with a delay, and for how long.
  std::vector<std::pair<GifCanvas, int>> timed;
  std::vector<int> untimed_before;  // images with no delay before each timed one
  int untimed = 0;
  for (size_t k = 0; k < s.frames.size(); ++k) {
    if (s.frames[k].delay_cs == 0) {
      ++untimed;
      continue;
    }
    timed.emplace_back(s.canvases[k], s.frames[k].delay_cs);
    untimed_before.push_back(untimed);
    untimed = 0;
  }
  ASSERT_EQ(timed.size(), 3u);
  EXPECT_EQ(timed[0].first, all);
  EXPECT_EQ(timed[0].second, 2);
  EXPECT_EQ(timed[1].first, next);
  EXPECT_EQ(timed[1].second, 4);
  EXPECT_EQ(timed[2].first, more);
  EXPECT_EQ(timed[2].second, 4);
  EXPECT_EQ(untimed_before, (std::vector<int>{0, 0, 1})) << "only more than 256 colours take several images";
}

// A still longer than 16 bits of hundredths (655 s) goes on in frames that
// draw nothing, so the file's time is still the show's.
TEST(Gif, AStillLongerThanADelayHoldsKeepsItsTime) {
  const std::vector<Rgb24> a = noise(8, 8, 4, 5), b = noise(8, 8, 5, 5);
  GifEncoder gif(8, 8);
  gif.begin();
  gif.show(a.data(), 0);
  gif.show(b.data(), 150'000);
  gif.end(150'002);
  const Shown s = read_back(gif.bytes());
  int64_t total = 0;
  for (const GifFrame& f : s.frames) {
    EXPECT_GT(f.delay_cs, 0);
    total += f.delay_cs;
  }
  EXPECT_EQ(total, 150'002);
  ASSERT_EQ(s.frames.size(), 4u);  // a, two frames of nothing, b
  EXPECT_EQ(s.canvases[2], a);
  EXPECT_EQ(s.canvases[3], b);
}

}  // namespace
