// Fitting pictures to the show's buffers, and laying them out for the screen.
#include <gtest/gtest.h>

#include <filesystem>

#include "authoring/image_io.h"
#include "authoring/picture_fit.h"
#include "authoring/show_files.h"
#include "picture/packbits.h"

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
  for (size_t i = 0; i < picture_palette_bytes; ++i) ASSERT_LE(r.file[i], 63) << "palette byte " << i;
  std::vector<uint8_t> frame(frame_window_bytes, 0);
  EXPECT_EQ(decode_picture_image(r.file.data(), static_cast<uint16_t>(r.file.size()), frame.data()), picture_pixels);
  EXPECT_TRUE(std::equal(r.indices.begin(), r.indices.end(), frame.begin()));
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

}  // namespace
