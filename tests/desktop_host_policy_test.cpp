// The desktop host's own decisions, without a window.
#include <gtest/gtest.h>

#include <ctime>

#include "hosts/desktop/host_policy.h"

namespace {

// Checks decisions the desktop host makes from plain values: when frames may pause, which local
// time the PC's clock can start from, which video drivers count as a display or are worth trying,
// and how volume is stepped, turned into gain and parsed. Each rule is called directly with its
// inputs, the environment's values included, so no window or real session is needed. The tests
// share no state and can run in any order.
TEST(HostPolicy, FramesPauseOnlyOnAShownStillPicture) {
  struct Row {
    const char* name;
    pc::FrameWait wait;
    bool pause;
  } rows[] = {
      {"mode 13h, a frame shown after the last operation", {0x13, 2000, 1000}, true},
      {"mode 13h, shown at the operation's own time", {0x13, 1000, 1000}, true},
      {"mode 13h, nothing shown since the operation", {0x13, 900, 1000}, false},
      {"mode 13h, nothing shown yet", {0x13, -1, 0}, false},
      {"text mode: the cursor blinks", {0x03, 2000, 1000}, false},
  };
  // A frame shown at the operation's own time is new enough, so 1000 against 1000 pauses. A shown
  // time of -1 lies before an operation at 0 and does not.
  for (const Row& r : rows) EXPECT_EQ(desktop::pause_frames_while_waiting(r.wait), r.pause) << r.name;
}

TEST(HostPolicy, ThePcsClockStartsAtTheLocalTimeDosCanHold) {
  struct Row {
    const char* name;
    int year, month, day, weekday, hour, minute, second;
    bool taken;
    int want_second;
  } rows[] = {
      {"an ordinary day", 2026, 12, 13, 0, 18, 56, 42, true, 42},
      {"a leap second reads as :59", 2016, 12, 31, 6, 23, 59, 60, true, 59},
      {"the first day DOS knows", 1980, 1, 1, 2, 0, 0, 0, true, 0},
      {"before DOS's calendar", 1979, 12, 31, 1, 23, 59, 59, false, 0},
      {"past 2099: DOS's dates run to 2107", 2100, 1, 1, 5, 0, 0, 0, true, 0},
      {"the last year DOS knows", 2107, 12, 31, 6, 23, 59, 59, true, 59},
      {"after DOS's calendar", 2108, 1, 1, 0, 0, 0, 0, false, 0},
  };
  for (const Row& r : rows) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so December 2026 goes in as 126 and 11.
    local.tm_year = r.year - 1900;
    local.tm_mon = r.month - 1;
    local.tm_mday = r.day;
    local.tm_wday = r.weekday;
    local.tm_hour = r.hour;
    local.tm_min = r.minute;
    local.tm_sec = r.second;
    pc::DosDate date;
    pc::DosTime time;
    ASSERT_EQ(desktop::start_clock_from(local, date, time), r.taken) << r.name;
    // After a refusal the date and time are not looked at, so nothing is promised about what they
    // hold.
    if (!r.taken) continue;
    EXPECT_EQ(date.year, r.year) << r.name;
    EXPECT_EQ(date.month, r.month) << r.name;
    EXPECT_EQ(date.day, r.day) << r.name;
    EXPECT_EQ(time.hour, r.hour) << r.name;
    // The leap second goes in as 60 and must come out as 59, so this is checked against its own
    // column.
    EXPECT_EQ(time.second, r.want_second) << r.name;
  }
}

// A dummy driver shows nothing when SDL ends up with it unasked, but counts when it was asked for
// by name.
TEST(HostPolicy, OnlyADriverThatShowsIsADisplay) {
  struct Row {
    const char* driver;
    const char* asked;
    bool shows;
  } rows[] = {
      {"x11", nullptr, true},     {"wayland", "", true},        {"offscreen", nullptr, false},
      {"dummy", nullptr, false},  {"evdev", nullptr, false},    {"dummy", "dummy", true},
      {nullptr, nullptr, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(desktop::shows_on_a_display(r.driver, r.asked), r.shows) << (r.driver ? r.driver : "none");
}

TEST(HostPolicy, WaylandIsNotTriedWhereNoCompositorCanBeFound) {
  struct Row {
    const char* name;
    const char* asked;
    const char* wayland_display;
    const char* runtime_dir;
    bool wayland_left_in;
  } rows[] = {
      {"a desktop session", nullptr, "wayland-0", "/run/user/1000", true},
      {"an X session: SDL may still look", nullptr, nullptr, "/run/user/1000", true},
      {"an absolute socket needs no runtime folder", nullptr, "/tmp/wl-0", nullptr, true},
      {"no session at all (ssh, cron, a container)", nullptr, nullptr, nullptr, false},
      {"a relative runtime folder is none", nullptr, "wayland-0", "run", false},
      {"an empty one neither", nullptr, nullptr, "", false},
      {"a driver asked for by name is SDL's to try", "wayland", nullptr, nullptr, true},
  };
  for (const Row& r : rows) {
    const std::string drivers = desktop::video_drivers_to_try(r.asked, r.wayland_display, r.runtime_dir);
    // An empty list leaves the choice to SDL, Wayland included. Otherwise the list names the
    // drivers to try, and Wayland must not be among them.
    EXPECT_EQ(drivers.empty(), r.wayland_left_in) << r.name;
    EXPECT_EQ(drivers.find("wayland"), std::string::npos) << r.name;
  }
}

}  // namespace

#include "hosts/desktop/volume.h"

namespace {

// The gain follows the square of the level: 50 of 100 gives 0.5 * 0.5 = 1/4 of the full gain.
// Steps are 10 wide and stop at 0 and 150.
TEST(Volume, StepsGainsAndTheOldFile) {
  EXPECT_EQ(desktop::volume_step(100, 1), 110);
  EXPECT_EQ(desktop::volume_step(150, 1), 150) << "no louder than the most";
  EXPECT_EQ(desktop::volume_step(0, -1), 0);
  EXPECT_DOUBLE_EQ(desktop::volume_gain(100, false), desktop::kVolumeFullGain);
  EXPECT_DOUBLE_EQ(desktop::volume_gain(50, false), desktop::kVolumeFullGain / 4) << "half the level, a quarter the power";
  EXPECT_DOUBLE_EQ(desktop::volume_gain(100, true), 0.0);
  struct Row {
    const char* text;
    int want;  // -1: not a volume
  } rows[] = {{"80\n", 80}, {"0", 0}, {"150\r\n", 150}, {"151\n", -1}, {"-5\n", -1},
              {"eighty\n", -1}, {"", -1}, {"1000\n", -1}};
  // No volume is negative, so -1 can stand for a refused text without being mistaken for a value.
  for (const Row& r : rows) EXPECT_EQ(desktop::parse_volume(r.text).value_or(-1), r.want) << r.text;
}

}  // namespace
