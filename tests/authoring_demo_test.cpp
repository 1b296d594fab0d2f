// The built-in demo show: the same bytes every time, passing `check`, and
// playing on both sound paths through the headless runner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "authoring/demo_show.h"
#include "authoring/image_io.h"
#include "authoring/show_check.h"

namespace {

namespace fs = std::filesystem;

fs::path demo_dir() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("kelvra_demo_" + std::to_string(::getpid()));
    fs::create_directories(d);
    std::string err;
    for (const auto& f : authoring::make_demo_show()) EXPECT_TRUE(authoring::write_file(d / f.name, f.bytes, err)) << err;
    return d;
  }();
  return dir;
}

TEST(DemoShow, IsDeterministicAndPassesCheck) {
  const auto again = authoring::make_demo_show();
  for (const auto& f : again) {
    std::vector<uint8_t> first;
    std::string err;
    ASSERT_TRUE(authoring::read_file(demo_dir() / f.name, first, err)) << err;
    EXPECT_EQ(first, f.bytes) << f.name;
  }
  const auto report = authoring::check_show(demo_dir());
  for (const auto& l : report.lines) EXPECT_TRUE(l.ok) << l.file << ": " << l.text;
}

TEST(DemoShow, MusicLinesUpWithTheBeat) {
  // The loop and its variation last four bars, the break two, at 128 beats a minute.
  EXPECT_EQ(authoring::demo_music(0).size(), 60000u);
  EXPECT_EQ(authoring::demo_music(1).size(), 60000u);
  EXPECT_EQ(authoring::demo_music(2).size(), 30000u);
}

TEST(DemoShow, PlaysOnBothSoundPaths) {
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
