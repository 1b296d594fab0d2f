// The hosts' reads of a person's files, each through the files' own reader:
// a key script and the user's folders file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "hosts/desktop/screenshot.h"
#include "hosts/keys/key_script.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

// What the programs read from the user's files, each as what it is: a key
// script (--keys @FILE) and the user's folders (user-dirs.dirs, read at
// F12) refuse a folder, a FIFO (without waiting for a writer), a link to
// /dev/zero, a file far past their limits (without reading it) and a file
// that cannot be read, each in one line naming it; the player then takes
// its pictures folder without it.
TEST(ReadAsWhatItIs, KeyScriptsAndTheUsersFoldersTakeOnlyAFile) {
  ScratchDir dir;
  struct Row {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* says;
  };
  const Row rows[] = {
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "a folder, not a file"},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "a FIFO, not a file"},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "a device, not a file"},
      {"a sparse file of 1 GiB", [](const fs::path& p) {
         { std::ofstream(p).put('5'); }
         fs::resize_file(p, uint64_t{1} << 30);
       }, "1073741824 bytes, more than the"},
      {"a link to a file that cannot be read", [](const fs::path& p) { fs::create_symlink("/proc/self/mem", p); },
       "read failed (Input/output error)"},
  };
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  const std::string kept_config = old_config ? old_config : "";
  const char* old_pictures = std::getenv("XDG_PICTURES_DIR");
  const std::string kept_pictures = old_pictures ? old_pictures : "";
  ::unsetenv("XDG_PICTURES_DIR");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path script = dir / ("script-" + std::to_string(n));
    r.make(script);
    std::string error;
    EXPECT_FALSE(keys::script_text("@" + script.string(), error));
    EXPECT_EQ(error.rfind(script.string() + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(r.says), std::string::npos) << error;

    const fs::path config = dir / ("config-" + std::to_string(n++));
    fs::create_directory(config);
    r.make(config / "user-dirs.dirs");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::string warning;
    const std::string pictures = desktop::screenshot_dir_here(warning);
    EXPECT_NE(warning.find((config / "user-dirs.dirs").string() + ": " + r.says), std::string::npos) << warning;
    EXPECT_EQ(warning.find('\n'), std::string::npos) << "one line";
    if (!home.empty()) {
      EXPECT_EQ(pictures, home + "/Pictures/kelvra");
    }
  }
  // None there: nothing to say.
  ::setenv("XDG_CONFIG_HOME", (dir / "none").c_str(), 1);
  std::string warning;
  desktop::screenshot_dir_here(warning);
  EXPECT_EQ(warning, "");
  if (old_config) ::setenv("XDG_CONFIG_HOME", kept_config.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  if (old_pictures) ::setenv("XDG_PICTURES_DIR", kept_pictures.c_str(), 1);
}

}  // namespace
