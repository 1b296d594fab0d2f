// The built-in demo show: the same bytes every time, passing `check`, and
// playing on both sound paths through the headless runner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "authoring/demo_show.h"
#include "authoring/image_io.h"
#include "authoring/show_check.h"
#include "format/show_files.h"
#include "hosts/desktop/show_folder.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The demo show, written once for the tests here and removed when they end.
class DemoShow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test_support::ScratchDir("kelvra_demo");
    std::string err;
    for (const auto& f : authoring::make_demo_show())
      EXPECT_TRUE(authoring::write_file(*folder_ / f.name, f.bytes, err)) << err;
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static const fs::path& demo_dir() { return folder_->path(); }

 private:
  static test_support::ScratchDir* folder_;
};
test_support::ScratchDir* DemoShow::folder_ = nullptr;

TEST_F(DemoShow, IsDeterministicAndPassesCheck) {
  const auto again = authoring::make_demo_show();
  for (const auto& f : again) {
    std::vector<uint8_t> first;
    std::string err;
    ASSERT_TRUE(authoring::read_file(demo_dir() / f.name, authoring::kMostShowFileBytes, first, err)) << err;
    EXPECT_EQ(first, f.bytes) << f.name;
  }
  const auto report = authoring::check_show(demo_dir());
  for (const auto& l : report.lines) EXPECT_TRUE(l.ok) << l.file << ": " << l.text;
}

TEST_F(DemoShow, MusicLinesUpWithTheBeat) {
  // The loop and its variation last four bars, the break two, at 128 beats a minute.
  EXPECT_EQ(authoring::demo_music(0).size(), 60000u);
  EXPECT_EQ(authoring::demo_music(1).size(), 60000u);
  EXPECT_EQ(authoring::demo_music(2).size(), 30000u);
}

TEST_F(DemoShow, PlaysOnBothSoundPaths) {
  // Key 2 picks the D/A converter, key 1 the sound card. The waits let each
  // fade-in (384 retraces, about 5.5 s) end before the next key.
  for (const char* key : {"2", "1"}) {
    SCOPED_TRACE(std::string("menu key ") + key);
    const std::string cmd = std::string(KELVRA_TOOL_PATH) + " run --dir " + demo_dir().string() + " --keys \"" + key +
                            " +8s space +8s esc\" > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
}

// kelvra --demo from a build folder caches the demo; a cache that is not a
// whole show (a disk that filled as it was written left an empty driver,
// which was then trusted for ever) is found by the tool's check and written
// again; a whole one is taken as it is.
TEST_F(DemoShow, TheCachedDemoIsCheckedAsAShowAndWrittenAgainWhenNotWhole) {
  const test_support::ScratchDir cache_root("kelvra_cache");
  const fs::path cache = cache_root / "demo-1";
  fs::copy(demo_dir(), cache);
  std::ofstream(cache / format::voice_driver_file_name, std::ios::trunc).close();
  std::vector<std::string> files(std::begin(format::data_file_names), std::end(format::data_file_names));
  files.push_back(format::document_file_name);
  files.push_back(format::voice_driver_file_name);
  std::string why, note;
  const auto rebuilt = desktop::cached_demo(KELVRA_TOOL_PATH, cache, files, why, &note);
  ASSERT_TRUE(rebuilt) << why;
  EXPECT_EQ(*rebuilt, cache);
  EXPECT_NE(note.find("is not whole; it is written again"), std::string::npos) << note;
  EXPECT_TRUE(authoring::check_show(cache).plays_everywhere());
  EXPECT_GT(fs::file_size(cache / format::voice_driver_file_name), 0u);
  for (const auto& e : fs::directory_iterator(cache_root.path())) EXPECT_EQ(e.path(), cache) << "left beside it";

  // Whole: taken as it is, not written again.
  const auto written = fs::last_write_time(cache / "kelvra.000");
  note.clear();
  ASSERT_TRUE(desktop::cached_demo(KELVRA_TOOL_PATH, cache, files, why, &note)) << why;
  EXPECT_EQ(note, "");
  EXPECT_EQ(fs::last_write_time(cache / "kelvra.000"), written);
}

}  // namespace
