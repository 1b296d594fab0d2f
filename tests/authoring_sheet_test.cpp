// The contact sheet: where each picture and label goes, what the labels say,
// and that the pictures are shown as their fade-in leaves them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "authoring/contact_sheet.h"
#include "authoring/picture_fit.h"
#include "authoring/voice_file.h"
#include "format/show_files.h"

namespace {

namespace fs = std::filesystem;

bool overlap(const authoring::SheetRect& a, const authoring::SheetRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool inside(const authoring::SheetRect& r, const authoring::SheetLayout& l) {
  return r.x >= 0 && r.y >= 0 && r.x + r.w <= l.width && r.y + r.h <= l.height;
}

TEST(ContactSheet, LayoutPutsEverySlotInReadingOrder) {
  const auto l = authoring::sheet_layout();
  struct Row {
    int slot, column, row;
  };
  const std::vector<Row> table = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0},
                                  {4, 0, 1}, {5, 1, 1}, {6, 2, 1}, {7, 3, 1}};
  for (const Row& r : table) {
    SCOPED_TRACE("slot " + std::to_string(r.slot));
    const auto& p = l.pictures[r.slot];
    const auto& label = l.labels[r.slot];
    EXPECT_EQ(p.w, 320);
    EXPECT_EQ(p.h, 240);  // the 4:3 display
    EXPECT_EQ(p.x, l.pictures[r.column].x);
    EXPECT_EQ(p.y, l.pictures[r.row * 4].y);
    if (r.column > 0) {
      EXPECT_GT(p.x, l.pictures[r.slot - 1].x + 319);
    }
    if (r.row > 0) {
      EXPECT_GT(p.y, l.labels[r.slot - 4].y + l.labels[r.slot - 4].h - 1);
    }
    // The label sits right under its picture, as wide, with room for two lines.
    EXPECT_EQ(label.x, p.x);
    EXPECT_EQ(label.w, p.w);
    EXPECT_GE(label.y, p.y + p.h);
    EXPECT_LE(label.y, p.y + p.h + 8);
    EXPECT_GE(label.h, 32);
    EXPECT_TRUE(inside(p, l));
    EXPECT_TRUE(inside(label, l));
    EXPECT_FALSE(overlap(l.samples, p));
    EXPECT_FALSE(overlap(l.samples, label));
    for (int other = 0; other < r.slot; ++other) {
      EXPECT_FALSE(overlap(p, l.pictures[other])) << other;
      EXPECT_FALSE(overlap(label, l.labels[other])) << other;
      EXPECT_FALSE(overlap(p, l.labels[other])) << other;
    }
  }
  EXPECT_TRUE(inside(l.samples, l));
  EXPECT_GE(l.samples.h, 5 * 16);  // three samples and two play orders
}

TEST(ContactSheet, LabelsSayWhatAnAuthorNeeds) {
  authoring::SheetPicture p;
  p.shown = authoring::RgbImage{};
  p.bytes = 15989;
  p.colours = 211;
  EXPECT_EQ(authoring::picture_label(0, p),
            (std::vector<std::string>{"slot 0  kelvra.000  buffer 16000", "211 colours  15989 bytes"}));
  authoring::SheetPicture missing;
  missing.problem = "missing";
  EXPECT_EQ(authoring::picture_label(7, missing)[1], "missing");

  std::array<authoring::SheetSample, 3> s;
  s[0] = {true, 60000, 8000};
  s[2] = {true, 4000, 8000};
  const auto lines = authoring::sample_lines(s);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[0].find("60000 samples, 7.50 s"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("missing"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("4000 samples, 0.50 s"), std::string::npos) << lines[2];
  // The D/A path plays the order from its first position; the sound card's
  // first pass starts at the second.
  EXPECT_NE(lines[3].find("0 0 0 1 1 0 0 0 2 2, again"), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find("0 0 1 1 0 0 0 2 2, then 0 0 0 1 1 0 0 0 2 2"), std::string::npos) << lines[4];
}

class SheetOfAShow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kelvra_sheet_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A picture of one colour: palette entry 0, then 500 runs of 128 pixels.
  void put_solid(int slot, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> file(768, 0);
    file[0] = r, file[1] = g, file[2] = b;
    for (int i = 0; i < 500; ++i) file.insert(file.end(), {129, 0});
    std::string err;
    ASSERT_TRUE(authoring::write_file(dir_ / format::picture_file_names[slot], file, err)) << err;
  }
  fs::path dir_;
};

TEST_F(SheetOfAShow, PicturesAppearAsTheirFadeInLeavesThem) {
  struct Row {
    int slot;
    uint8_t r, g, b;  // in the file
    uint8_t shown_b;  // the fade-in leaves blue one advance short of 63
  };
  const std::vector<Row> table = {{0, 63, 10, 63, 62}, {3, 0, 63, 62, 62}, {6, 20, 0, 1, 1}};
  for (const Row& r : table) put_solid(r.slot, r.r, r.g, r.b);
  std::string err;
  ASSERT_TRUE(authoring::write_file(dir_ / "KELVRA.008",
                                    authoring::make_sample_file(std::vector<uint8_t>(800, 128), 8000), err));
  const auto sheet = authoring::make_contact_sheet(dir_);
  const auto l = authoring::sheet_layout();
  ASSERT_EQ(sheet.width, l.width);
  ASSERT_EQ(sheet.height, l.height);
  auto at = [&](const authoring::SheetRect& t, int dx, int dy) {
    const uint8_t* p = &sheet.rgb[(static_cast<size_t>(t.y + dy) * sheet.width + t.x + dx) * 3];
    return std::array<uint8_t, 3>{p[0], p[1], p[2]};
  };
  for (const Row& r : table) {
    SCOPED_TRACE("slot " + std::to_string(r.slot));
    const std::array<uint8_t, 3> want = {authoring::dac_to_8bit(r.r), authoring::dac_to_8bit(r.g),
                                         authoring::dac_to_8bit(r.shown_b)};
    for (auto [dx, dy] : {std::pair{0, 0}, std::pair{160, 120}, std::pair{319, 239}}) EXPECT_EQ(at(l.pictures[r.slot], dx, dy), want);
  }
  // A missing picture leaves its tile unlike any of them, and the label says so.
  const auto empty = at(l.pictures[1], 160, 120);
  for (const Row& r : table) EXPECT_NE(empty, at(l.pictures[r.slot], 160, 120));
  // Some text is drawn in every label and in the samples' strip.
  for (const auto& rect : {l.labels[0], l.labels[1], l.samples}) {
    int lit = 0;
    for (int y = 0; y < rect.h; ++y)
      for (int x = 0; x < rect.w; ++x) lit += at(rect, x, y)[0] > 100;
    EXPECT_GT(lit, 50);
  }
}

}  // namespace
