// The show driver end to end on the emulated PC: the menu, the early ends,
// the loading display, the show loop's keys and the shutdown.
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "show/show_state.h"
#include "show_fixture.h"
#include "sound/sequencer.h"

namespace show_test {
namespace {

const std::string kMenu =
    "\n What sound device would you like to use?\n"
    " 1. Sound blaster (CT-voice.drv needed)\n"
    " 2. D/A converter at 0278 hex\n"
    " 3. D/A converter at 0378 hex\n"
    " 4. D/A converter at 03BC hex\n"
    " 5. None\n"
    " ESC exits\n";
const std::string kLoading = " Allocating memory and Loading Grafix and Muzax!\n-0-1-2-3-4-5-6-7-8-9-A-\n ";
std::string markers(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += ">>";
  return s;
}

using ShowMain = ShowTest;

TEST_F(ShowMain, SilentShowRunsToEscAndGivesEverythingBack) {
  write_show_files();
  boot();
  type({{0, key('5')}, {0, key(kEsc)}});
  const RunEnd end = run();

  EXPECT_TRUE(end.returned);
  EXPECT_EQ(console_, kMenu + kLoading + markers(11));
  EXPECT_EQ(m().vga.mode, 0x03);
  EXPECT_TRUE(m().dos.blocks.empty());
  EXPECT_TRUE(m().dos.files.empty());
  // No PIT, no vector, no clock.
  EXPECT_TRUE(writes_to(0x40).empty());
  EXPECT_TRUE(writes_to(0x43).empty());
  EXPECT_TRUE(events("dos", "setvect").empty());
  EXPECT_TRUE(events("dos", "setdate").empty());
  EXPECT_TRUE(events("dos", "settime").empty());
  EXPECT_TRUE(events("driver").empty());
}

}  // namespace
}  // namespace show_test
