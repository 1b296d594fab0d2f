// The screenshot key never replaces a file and saves both pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "hosts/desktop/screenshot.h"

namespace {

namespace fs = std::filesystem;

// Checks that one key press saves a native and a 4:3 picture under a shared number without
// touching files already there, and that a failure leaves nothing behind. Each test works in a new
// temporary folder, made before it and removed after it, so the first free number is known. The
// folder choice at the end is tested apart, on strings alone.
class DesktopScreenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/kelvra_shot_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    image_.width = 320;
    image_.height = 200;
    image_.rgb.assign(320 * 200 * 3, 0);
    image_.rgb[0] = 255;
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw for a file system error, so a failed removal
    // cannot fail the test.
    fs::remove_all(dir_, ignored);
  }
  // The default text marks a file as the user's; reading it back later shows whether a save
  // overwrote it.
  void touch(const std::string& name, const std::string& content = "mine") {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // test goes on.
    std::ofstream(dir_ / name) << content;
  }
  std::string content(const std::string& name) {
    std::ifstream in(dir_ / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Width and height from a PNG's header chunk.
  std::pair<int, int> png_size(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Zeroed, so a missing or short file reads as size 0x0 and fails the comparison.
    unsigned char b[24] = {};
    in.read(reinterpret_cast<char*>(b), sizeof b);
    // PNG numbers are big-endian. The 8-byte signature and the chunk's length and type take 16
    // bytes, so width is at 16 and height at 20; 320 is stored as 00 00 01 40.
    auto be = [&](int at) { return b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; };
    return {be(16), be(20)};
  }

  fs::path dir_;
  media::RgbImage image_;
};

TEST_F(DesktopScreenshot, SavesTheNativeAnd4x3PicturesUnderTheFirstFreeNumber) {
  touch("kelvra-0001.png");
  touch("kelvra-0002-4x3.png");  // one taken half blocks its number too

  desktop::SavedShot saved;
  std::string error;
  ASSERT_TRUE(desktop::save_screenshots(dir_.string(), image_, saved, error)) << error;
  EXPECT_EQ(saved.native_path, (dir_ / "kelvra-0003.png").string());
  EXPECT_EQ(saved.wide_path, (dir_ / "kelvra-0003-4x3.png").string());
  EXPECT_EQ(png_size(saved.native_path), std::make_pair(320, 200));
  EXPECT_EQ(png_size(saved.wide_path), std::make_pair(960, 720));

  EXPECT_EQ(content("kelvra-0001.png"), "mine");
  EXPECT_EQ(content("kelvra-0002-4x3.png"), "mine");
  EXPECT_FALSE(fs::exists(dir_ / "kelvra-0002.png"));  // the half claimed and given back

  // The pair just saved now holds number 3, so the same call moves on to 4.
  ASSERT_TRUE(desktop::save_screenshots(dir_.string(), image_, saved, error)) << error;
  EXPECT_EQ(saved.native_path, (dir_ / "kelvra-0004.png").string());
}

TEST_F(DesktopScreenshot, AFolderThatCannotBeWrittenGivesTheReason) {
  desktop::SavedShot saved;
  std::string error;
  EXPECT_FALSE(desktop::save_screenshots((dir_ / "gone").string(), image_, saved, error));
  // The reason names the first file tried, which tells the user which folder was meant.
  EXPECT_NE(error.find("kelvra-0001.png"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(DesktopScreenshot, AnImageThatCannotBeWrittenLeavesNoHalfBehind) {
  media::RgbImage empty;  // write_png refuses it
  desktop::SavedShot saved;
  std::string error;
  EXPECT_FALSE(desktop::save_screenshots(dir_.string(), empty, saved, error));
  EXPECT_FALSE(error.empty());
  // Names claimed before the write failed must be released too, or empty files would use up
  // numbers.
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace

namespace {

TEST(ScreenshotDir, ThePicturesFolderAsTheUserNamesIt) {
  struct Row {
    const char* name;
    const char* env;
    const char* home;
    // The text of the settings file, not its path. A relative value is passed over at both levels,
    // so "pics" and then "Bilder" lead to Pictures under home.
    const char* user_dirs;
    const char* want;
  } rows[] = {
      {"the environment first", "/data/pics", "/home/ann", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/data/pics/kelvra"},
      {"user-dirs.dirs with $HOME", nullptr, "/home/ann", "# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       "/home/ann/Bilder/kelvra"},
      {"user-dirs.dirs absolute", nullptr, "/home/ann", "XDG_PICTURES_DIR=\"/srv/photos\"", "/srv/photos/kelvra"},
      {"a relative value is ignored", "pics", "/home/ann", "XDG_PICTURES_DIR=\"Bilder\"\n", "/home/ann/Pictures/kelvra"},
      {"nothing says: ~/Pictures", nullptr, "/home/ann", "", "/home/ann/Pictures/kelvra"},
      {"no home at all", nullptr, nullptr, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(desktop::screenshot_dir(r.env, r.home, r.user_dirs), r.want) << r.name;
}

}  // namespace
