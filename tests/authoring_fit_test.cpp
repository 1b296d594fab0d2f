// Fitting pictures to the show's buffers, and laying them out for the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "authoring/image_io.h"
#include "authoring/picture_fit.h"
#include "authoring/packbits_encoder.h"
#include "format/packbits.h"

namespace {

using authoring::RgbImage;

RgbImage solid(int w, int h, uint8_t v) {
  RgbImage img;
  img.width = w;
  img.height = h;
  img.rgb.assign(static_cast<size_t>(w) * h * 3, v);
  return img;
}

// A flat drawing: a few shapes in few colours, with hard edges.
RgbImage flat_drawing() {
  RgbImage img = solid(320, 200, 0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = &img.rgb[(y * 320 + x) * 3];
      const bool disc = (x - 100) * (x - 100) + (y - 90) * (y - 90) * 1.44 < 3600;
      const bool bar = y > 150 && (x / 20) % 2;
      p[0] = disc ? 230 : bar ? 40 : 20;
      p[1] = disc ? 200 : bar ? 160 : 30;
      p[2] = disc ? 40 : bar ? 90 : 80 + y / 4;
    }
  return img;
}

// Decodes through the show's decoder and checks what the show would see.
void expect_show_reads(const authoring::FitResult& r, size_t budget) {
  ASSERT_LE(r.file.size(), budget);
  for (size_t i = 0; i < format::palette_bytes; ++i) ASSERT_LE(r.file[i], 63) << "palette byte " << i;
  std::vector<uint8_t> frame(format::frame_window_bytes, 0);
  const uint32_t pixels = format::decode_picture_image(r.file.data(), static_cast<uint16_t>(r.file.size()), frame.data());
  EXPECT_EQ(pixels, format::screen_pixels);
  EXPECT_TRUE(std::equal(r.indices.begin(), r.indices.end(), frame.begin()));
}

// Every 8-bit value the fitter hands the DAC becomes the 6-bit level nearest
// it on the same scale from black to full: the level d for which
// |d/63 - v/255| is least, compared here in whole numbers as |255d - 63v|.
// 63v is a multiple of 3 and 255d + 127.5 never is, so no value lies halfway.
TEST(DacRounding, EachEightBitValueTakesTheNearestSixBitLevel) {
  for (int v = 0; v < 256; ++v) {
    int nearest = 0;
    for (int d = 1; d < 64; ++d)
      if (std::abs(255 * d - 63 * v) < std::abs(255 * nearest - 63 * v)) nearest = d;
    EXPECT_EQ(authoring::to_dac(static_cast<uint8_t>(v)), nearest) << "8-bit value " << v;
  }
  // Where the levels change near black, the middle and full, worked by hand.
  struct Row {
    int v8, v6;
  };
  for (const Row& r : {Row{2, 0}, Row{3, 1}, Row{127, 31}, Row{128, 32}, Row{252, 62}, Row{253, 63}, Row{255, 63}})
    EXPECT_EQ(authoring::to_dac(static_cast<uint8_t>(r.v8)), r.v6) << "8-bit value " << r.v8;
}

// A palette read back from a picture file and fitted again keeps its colours.
TEST(DacRounding, ASixBitLevelAsShownComesBackToItself) {
  for (int d = 0; d < 64; ++d)
    EXPECT_EQ(authoring::to_dac(authoring::dac_to_8bit(static_cast<uint8_t>(d))), d) << "6-bit level " << d;
}

TEST(PictureFit, FitsEveryBudgetForAFlatDrawingAndAPhoto) {
  std::vector<std::pair<std::string, RgbImage>> pictures = {{"flat drawing", flat_drawing()}};
  const std::filesystem::path photo = "/usr/lib/python3/dist-packages/skimage/data/chelsea.png";
  RgbImage img;
  std::string err;
  if (authoring::load_image(photo, img, err)) pictures.push_back({"photo", authoring::fit_to_screen(img, false)});
  else ADD_FAILURE() << "the photo comes from python3-skimage (scripts/setup.sh): " << err;
  for (const auto& [name, screen] : pictures) {
    double last_psnr = 0;
    for (size_t budget : {16000, 19000, 21000, 27000, 39000, 42000, 44000, 52000}) {
      SCOPED_TRACE(name + " at " + std::to_string(budget));
      authoring::FitOptions o;
      o.budget = budget;
      const auto r = authoring::fit_picture(screen, o, err);
      ASSERT_TRUE(r) << err;
      expect_show_reads(*r, budget);
      // More bytes never give a worse picture (allowing for the search's steps).
      EXPECT_GE(r->psnr_db, last_psnr - 0.3);
      last_psnr = r->psnr_db;
    }
  }
}

TEST(PictureFit, SmoothingStaysWithinTheBudget) {
  std::string err;
  authoring::FitOptions o;
  o.budget = 16000;
  o.smooth = true;
  const auto r = authoring::fit_picture(flat_drawing(), o, err);
  ASSERT_TRUE(r) << err;
  expect_show_reads(*r, o.budget);
}

TEST(PictureFit, ABudgetBelowAnyStreamFailsClearly) {
  std::string err;
  authoring::FitOptions o;
  o.budget = 1500;  // 768 for the palette leaves less than 500 two-byte runs need
  EXPECT_FALSE(authoring::fit_picture(flat_drawing(), o, err));
  EXPECT_NE(err.find("1500"), std::string::npos) << err;
}

TEST(PictureFit, LayoutForTheFourThirdsDisplay) {
  struct Row {
    const char* name;
    int w, h;
    bool crop;
    int bar_x, bar_y;  // width of black bars at left/right and top/bottom
  };
  // A white picture shows where the content lands.
  const std::vector<Row> table = {
      {"square gets side bars", 200, 200, false, 40, 0},        // 240 of 320 columns
      {"wide gets top and bottom bars", 1600, 900, false, 0, 25},  // 150 of 200 rows
      {"exactly 4:3 fills", 640, 480, false, 0, 0},
      {"square cropped fills", 200, 200, true, 0, 0},
  };
  for (const auto& r : table) {
    SCOPED_TRACE(r.name);
    const RgbImage out = authoring::fit_to_screen(solid(r.w, r.h, 255), r.crop);
    ASSERT_EQ(out.width, 320);
    ASSERT_EQ(out.height, 200);
    auto at = [&](int x, int y) { return out.rgb[(y * 320 + x) * 3]; };
    if (r.bar_x) {
      EXPECT_EQ(at(r.bar_x - 1, 100), 0);
      EXPECT_EQ(at(320 - r.bar_x, 100), 0);
    }
    if (r.bar_y) {
      EXPECT_EQ(at(160, r.bar_y - 1), 0);
      EXPECT_EQ(at(160, 200 - r.bar_y), 0);
    }
    EXPECT_EQ(at(r.bar_x, r.bar_y), 255);
    EXPECT_EQ(at(319 - r.bar_x, 199 - r.bar_y), 255);
  }
  // An image laid out for the screen already is left as it is.
  RgbImage exact = flat_drawing();
  EXPECT_EQ(authoring::fit_to_screen(exact, false).rgb, exact.rgb);
}

// A picture of four flat bands, 50 rows each: red, green, blue, grey.
RgbImage four_bands(const std::array<std::array<uint8_t, 3>, 4>& colour) {
  RgbImage img = solid(320, 200, 0);
  for (int p = 0; p < 64000; ++p)
    for (int c = 0; c < 3; ++c) img.rgb[p * 3 + c] = colour[p / 16000][c];
  return img;
}

TEST(PaletteRefit, EachUsedColourMovesToTheMeanOfItsPixels) {
  struct Row {
    const char* name;
    std::array<uint8_t, 3> start;     // entry 0's colour, 6-bit
    std::vector<int> bands;           // the bands mapped to entry 0 (the others to entries 1..)
    std::array<uint8_t, 3> expected;  // 6-bit
  };
  // Band colours in 8 bits; their 6-bit values are 10, 20, 30 and 40.
  const auto img = four_bands({{{40, 0, 0}, {0, 81, 0}, {0, 0, 121}, {162, 162, 162}}});
  const std::vector<Row> table = {
      {"one band: its own colour", {0, 0, 0}, {0}, {10, 0, 0}},
      {"two bands: their mean", {5, 5, 5}, {0, 1}, {5, 10, 0}},
      {"all four: the mean of all", {63, 63, 63}, {0, 1, 2, 3}, {12, 15, 17}},
      {"already at the mean: stays", {10, 0, 0}, {0}, {10, 0, 0}},
  };
  for (const Row& r : table) {
    SCOPED_TRACE(r.name);
    authoring::Palette6 pal{};
    std::copy(r.start.begin(), r.start.end(), pal.begin());
    std::vector<uint8_t> idx(64000);
    int next = 1;
    for (int band = 0; band < 4; ++band) {
      const bool to_zero = std::find(r.bands.begin(), r.bands.end(), band) != r.bands.end();
      const uint8_t entry = static_cast<uint8_t>(to_zero ? 0 : next++);
      std::fill_n(idx.begin() + band * 16000, 16000, entry);
    }
    const auto out = authoring::refit_palette(img, pal, idx);
    EXPECT_EQ((std::array<uint8_t, 3>{out[0], out[1], out[2]}), r.expected);
    // The indices are the caller's: the refit leaves the size as it was.
    EXPECT_EQ(authoring::make_picture_file(out, idx).size(), authoring::make_picture_file(pal, idx).size());
  }
}

TEST(PaletteRefit, UnusedEntriesGoWhereTheErrorIsLargest) {
  // Everything is mapped to entry 0: the band furthest from its colour gives
  // the first re-seeded entry its colour.
  struct Row {
    const char* name;
    std::array<std::array<uint8_t, 3>, 4> bands;  // 8-bit
    std::array<uint8_t, 3> entry0;                // 6-bit, at the start
    std::array<uint8_t, 3> expected;              // entry 1, 6-bit
  };
  const uint8_t ten = authoring::dac_to_8bit(10), eleven = authoring::dac_to_8bit(11);
  const std::vector<Row> table = {
      {"black, and the grey band furthest", {{{4, 0, 0}, {0, 8, 0}, {0, 0, 12}, {162, 162, 162}}}, {0, 0, 0}, {40, 40, 40}},
      // Where the DAC's steps are the limit (a smooth sky) the colour one
      // step away is the one wanted.
      {"a band one DAC step from the colour there",
       {{{ten, ten, ten}, {ten, ten, ten}, {ten, ten, ten}, {eleven, ten, ten}}},
       {10, 10, 10},
       {11, 10, 10}},
  };
  for (const Row& r : table) {
    SCOPED_TRACE(r.name);
    authoring::Palette6 pal{};
    std::copy(r.entry0.begin(), r.entry0.end(), pal.begin());
    std::vector<uint8_t> idx(64000, 0);
    const auto out = authoring::refit_palette(four_bands(r.bands), pal, idx);
    EXPECT_EQ((std::array<uint8_t, 3>{out[3], out[4], out[5]}), r.expected);
  }
}

// The squared error of the indices through the palette, in RGB.
double error_of(const RgbImage& img, const authoring::Palette6& pal, const std::vector<uint8_t>& idx) {
  double e = 0;
  for (int p = 0; p < 64000; ++p)
    for (int c = 0; c < 3; ++c) {
      const int d = img.rgb[p * 3 + c] - authoring::dac_to_8bit(pal[idx[p] * 3 + c]);
      e += d * d;
    }
  return e;
}

TEST(PaletteRefit, AColourThatServesLittleMovesToSplitOneThatServesAWideSpread) {
  // Red fills the first half and blue the second, both in entry 0, which
  // stands half way between them (their mean, so no k-means step moves it,
  // and every other colour is further from them). Between the halves, 255
  // single pixels in greens, each with an entry of its own: every entry is
  // used, so none is free to be seeded. One of the greens must give up its
  // entry (its pixel goes to the green next to it) so that red and blue
  // each have a colour.
  constexpr std::array<uint8_t, 3> kRed = {50, 10, 10}, kBlue = {10, 10, 50};  // 6-bit
  RgbImage img = solid(320, 200, 0);
  authoring::Palette6 pal{};
  std::vector<uint8_t> idx(64000, 0);
  const int middle = 32000 - 128;
  auto paint = [&](int p, const std::array<uint8_t, 3>& c6) {
    for (int c = 0; c < 3; ++c) img.rgb[p * 3 + c] = authoring::dac_to_8bit(c6[c]);
  };
  for (int p = 0; p < 64000; ++p) paint(p, p < middle ? kRed : kBlue);
  pal[0] = 30, pal[1] = 10, pal[2] = 30;
  for (int i = 1; i < 256; ++i) {
    const std::array<uint8_t, 3> green = {static_cast<uint8_t>(i % 16 * 4), 63, static_cast<uint8_t>(i / 16 * 4)};
    std::copy(green.begin(), green.end(), &pal[i * 3]);
    paint(middle + i - 1, green);
    idx[middle + i - 1] = static_cast<uint8_t>(i);
  }
  const double before = error_of(img, pal, idx);
  const size_t size_before = authoring::make_picture_file(pal, idx).size();
  std::vector<uint8_t> after_idx = idx;
  const auto out = authoring::recluster_palette(img, pal, after_idx);
  EXPECT_NE(after_idx.front(), after_idx.back());
  EXPECT_LT(error_of(img, out, after_idx), before / 1000);
  EXPECT_LE(authoring::make_picture_file(out, after_idx).size(), size_before);
  // No run changed its extent: where two neighbours had one index, they still do.
  for (int p = 1; p < 64000; ++p) {
    if (idx[p] == idx[p - 1]) {
      ASSERT_EQ(after_idx[p], after_idx[p - 1]) << p;
    }
  }
}

TEST(PaletteRefit, EveryRoundFitsTheBudgetAndTheBestIsKept) {
  RgbImage img;
  std::string err;
  ASSERT_TRUE(authoring::load_image("/usr/lib/python3/dist-packages/skimage/data/coffee.png", img, err)) << err;
  const auto screen = authoring::fit_to_screen(img, false);
  for (size_t budget : {16000, 27000}) {
    SCOPED_TRACE(budget);
    authoring::FitOptions o;
    o.budget = budget;
    o.keep_rounds = true;
    const auto r = authoring::fit_picture(screen, o, err);
    ASSERT_TRUE(r) << err;
    ASSERT_GE(r->rounds.size(), 2u);  // the refit did run
    double best = 0;
    for (const auto& round : r->rounds) {
      SCOPED_TRACE("round " + std::to_string(round.round));
      // The file the round would make, from the encoder itself.
      const auto file = authoring::make_picture_file(round.palette, round.indices);
      EXPECT_LE(file.size(), budget);
      EXPECT_EQ(file.size(), round.bytes);
      RgbImage shown;
      ASSERT_TRUE(authoring::picture_to_rgb(file, shown, err)) << err;
      EXPECT_NEAR(authoring::psnr(screen, shown), round.psnr_db, 1e-6);
      best = std::max(best, round.psnr_db);
    }
    EXPECT_EQ(r->psnr_db, best);
    expect_show_reads(*r, budget);
  }
}

RgbImage chelsea_screen() {
  RgbImage img;
  std::string err;
  if (!authoring::load_image("/usr/lib/python3/dist-packages/skimage/data/chelsea.png", img, err))
    ADD_FAILURE() << "the photo comes from python3-skimage (scripts/setup.sh): " << err;
  return authoring::fit_to_screen(img, false);
}

TEST(PictureFit, TheResultDoesNotDependOnTheThreads) {
  // The flat drawing at a tight budget, and a photo, where the palette made
  // for its runs cuts its bands on both threads.
  const std::vector<std::pair<RgbImage, size_t>> cases = {{flat_drawing(), 9000}, {chelsea_screen(), 16000}};
  for (const auto& [screen, budget] : cases) {
    SCOPED_TRACE(budget);
    authoring::FitOptions o;
    o.budget = budget;
    std::string err;
    o.threads = 1;
    const auto one = authoring::fit_picture(screen, o, err);
    o.threads = 2;
    const auto two = authoring::fit_picture(screen, o, err);
    ASSERT_TRUE(one && two) << err;
    EXPECT_EQ(one->file, two->file);
  }
}

TEST(PictureFit, TheFileFillsTheBudgetWhereTheSizeLeaps) {
  // At 16,000 bytes this photo's stream leaps by some 750 bytes between two
  // lambdas too close to part (a change in its flat sky that carries on from
  // row to row); the file used to stop 600 bytes short. The first rows of
  // each band now take the lower lambda and the rest the higher.
  const std::filesystem::path photo = "/usr/share/backgrounds/mate/nature/Storm.jpg";
  RgbImage img;
  std::string err;
  ASSERT_TRUE(authoring::load_image(photo, img, err)) << "the photo comes from mate-backgrounds (scripts/setup.sh): " << err;
  authoring::FitOptions o;
  o.budget = 16000;
  const auto r = authoring::fit_picture(authoring::fit_to_screen(img, false), o, err);
  ASSERT_TRUE(r) << err;
  expect_show_reads(*r, o.budget);
  EXPECT_GE(r->file.size(), o.budget - o.budget / 1000);
}

TEST(PictureFit, APaletteMadeForTheRunsBeatsOnesMadeForThePixels) {
  // libimagequant's palettes serve the photo's pixels; the one clustered from
  // the runs that the budget allows serves what the file can hold, and wins
  // the weighing: at a tight budget, and at one so large that every pixel
  // takes its nearest colour (lambda 0) and runs cost nothing.
  struct Row {
    size_t budget;
    bool lambda_zero;
  };
  const RgbImage screen = chelsea_screen();
  for (const Row& row : {Row{16000, false}, Row{52000, true}}) {
    SCOPED_TRACE(row.budget);
    authoring::FitOptions o;
    o.budget = row.budget;
    std::string err;
    o.runs_start = false;
    const auto pixels = authoring::fit_picture(screen, o, err);
    o.runs_start = true;
    const auto runs = authoring::fit_picture(screen, o, err);
    ASSERT_TRUE(pixels && runs) << err;
    EXPECT_EQ(runs->lambda == 0, row.lambda_zero);
    EXPECT_EQ(runs->start, o.starts);  // the last one weighed
    // Its first round is well ahead; the rounds after, which move the
    // colours to where the runs need them, close much of the gap from
    // either start, but never turn it round.
    ASSERT_FALSE(runs->rounds.empty() || pixels->rounds.empty());
    EXPECT_GT(runs->rounds.front().psnr_db, pixels->rounds.front().psnr_db + 0.02);
    EXPECT_GE(runs->psnr_db, pixels->psnr_db);
    expect_show_reads(*runs, o.budget);
  }
}

}  // namespace
