// The built-in demo show: the same bytes every time, passing `check`, and
// playing on both sound paths through the headless runner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "authoring/demo_show.h"
#include "authoring/image_io.h"
#include "authoring/show_check.h"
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

}  // namespace
