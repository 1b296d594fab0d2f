// Keys typed into the window, as the BIOS keyboard buffer must hold them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hosts/keys/key_script.h"
#include "hosts/desktop/keymap.h"

namespace {

using desktop::HostAction;
using desktop::KeyMods;

// USB HID usages of the keys below.
enum : int {
  // HID numbers follow the key's place in the usage table, not its character: the digit row runs
  // from 1 at 30, and 0 comes last at 39. Keypad keys have their own usages, so kKp8 and kUp stay
  // distinct even where both give the same word.
  kA = 4, kC = 6, kDigit1 = 30, kDigit2 = 31, kDigit0 = 39, kEnter = 40, kEsc = 41, kBackspace = 42,
  kTab = 43, kF1 = 58, kF10 = 67, kF11 = 68, kF12 = 69, kPause = 72, kDelete = 76, kLeft = 80, kUp = 82,
  kKpEnter = 88, kKp5 = 93, kKp8 = 96, kLeftShift = 225,
};

// The initialisers are positional: Shift, Ctrl, Alt, Caps Lock, Num Lock. Reordering the fields of
// KeyMods would silently change what these constants mean.
constexpr KeyMods kPlain{};
constexpr KeyMods kShift{true, false, false, false, false};
constexpr KeyMods kCtrl{false, true, false, false, false};
constexpr KeyMods kAlt{false, false, true, false, false};
constexpr KeyMods kCaps{false, false, false, true, false};
constexpr KeyMods kShiftCaps{true, false, false, true, false};
constexpr KeyMods kNum{false, false, false, false, true};
constexpr KeyMods kShiftNum{true, false, false, false, true};

// A real word lies between 0 and 0xFFFF, so -1 cannot be mistaken for one.
constexpr int kNoKey = -1;

// One key press and all that decide_key must answer for it. The action and the word are separate
// answers, and both are checked in each row, so a host key must also show that it leaves nothing
// for the program.
struct Case {
  const char* name;
  int hid;
  KeyMods mods;
  bool repeat;
  HostAction action;
  int word;  // scan << 8 | character, or kNoKey
  // Last and defaulted, so only Ctrl-C and Ctrl-Break have to name it.
  pc::KeyStroke::Special special = pc::KeyStroke::None;
};

// The high byte tells keys apart where the character is 0: F1 is 0x3B00 but Ctrl-F1 is 0x5E00.
// Shift and Caps Lock cancel out for letters, giving 0x61 again, and Ctrl keeps the low five bits,
// so a becomes 0x01. Repeats pass through for typed keys and volume steps, while pause, full
// screen and screenshot act on the first press alone.
const Case kCases[] = {
    {"a", kA, kPlain, false, HostAction::None, 0x1E61},
    {"Shift-a", kA, kShift, false, HostAction::None, 0x1E41},
    {"Caps Lock a", kA, kCaps, false, HostAction::None, 0x1E41},
    {"Shift with Caps Lock a", kA, kShiftCaps, false, HostAction::None, 0x1E61},
    {"Ctrl-a", kA, kCtrl, false, HostAction::None, 0x1E01},
    {"Alt-a", kA, kAlt, false, HostAction::None, 0x1E00},
    {"held a repeats like a PC's typematic", kA, kPlain, true, HostAction::None, 0x1E61},
    {"1", kDigit1, kPlain, false, HostAction::None, 0x0231},
    {"Shift-1", kDigit1, kShift, false, HostAction::None, 0x0221},
    {"0", kDigit0, kPlain, false, HostAction::None, 0x0B30},
    {"Alt-0", kDigit0, kAlt, false, HostAction::None, 0x8100},
    {"Ctrl-2 is NUL", kDigit2, kCtrl, false, HostAction::None, 0x0300},
    {"Ctrl-1 stores nothing", kDigit1, kCtrl, false, HostAction::None, kNoKey},
    {"Esc", kEsc, kPlain, false, HostAction::None, 0x011B},
    {"Enter", kEnter, kPlain, false, HostAction::None, 0x1C0D},
    {"Ctrl-Enter", kEnter, kCtrl, false, HostAction::None, 0x1C0A},
    {"Backspace", kBackspace, kPlain, false, HostAction::None, 0x0E08},
    {"Shift-Tab", kTab, kShift, false, HostAction::None, 0x0F00},
    {"F1", kF1, kPlain, false, HostAction::None, 0x3B00},
    {"Shift-F10", kF10, kShift, false, HostAction::None, 0x5D00},
    {"Ctrl-F1", kF1, kCtrl, false, HostAction::None, 0x5E00},
    {"Alt-F10", kF10, kAlt, false, HostAction::None, 0x7100},
    {"F11", kF11, kPlain, false, HostAction::None, 0x8500},
    {"Up", kUp, kPlain, false, HostAction::None, 0x4800},
    {"Ctrl-Left", kLeft, kCtrl, false, HostAction::None, 0x7300},
    {"Delete", kDelete, kPlain, false, HostAction::None, 0x5300},
    {"keypad 8 with Num Lock", kKp8, kNum, false, HostAction::None, 0x4838},
    {"keypad 8 without Num Lock is Up", kKp8, kPlain, false, HostAction::None, 0x4800},
    {"Shift undoes Num Lock", kKp8, kShiftNum, false, HostAction::None, 0x4800},
    {"keypad 5 without Num Lock stores nothing", kKp5, kPlain, false, HostAction::None, kNoKey},
    {"keypad Enter", kKpEnter, kPlain, false, HostAction::None, 0x1C0D},
    {"Ctrl-C", kC, kCtrl, false, HostAction::None, 0x2E03, pc::KeyStroke::CtrlC},
    {"Ctrl-Break", kPause, kCtrl, false, HostAction::None, 0x4600, pc::KeyStroke::CtrlBreak},
    {"Pause alone stores nothing: the host pauses", kPause, kPlain, false, HostAction::Pause, kNoKey},
    {"held Pause pauses once", kPause, kPlain, true, HostAction::None, kNoKey},
    {"Volume Up is the host's", 128, kPlain, false, HostAction::VolumeUp, kNoKey},
    {"held Volume Down steps on", 129, kPlain, true, HostAction::VolumeDown, kNoKey},
    {"Mute is the host's", 127, kPlain, false, HostAction::Mute, kNoKey},
    {"SDL's own mute key", 262, kPlain, false, HostAction::Mute, kNoKey},
    {"Scroll Lock stores nothing: the host mutes", 71, kPlain, false, HostAction::Mute, kNoKey},
    {"a lone Shift stores nothing", kLeftShift, kShift, false, HostAction::None, kNoKey},
    {"Alt+Enter is the host's", kEnter, kAlt, false, HostAction::ToggleFullscreen, kNoKey},
    {"Alt+keypad Enter is the host's", kKpEnter, kAlt, false, HostAction::ToggleFullscreen, kNoKey},
    {"held Alt+Enter toggles once", kEnter, kAlt, true, HostAction::None, kNoKey},
    {"F12 is the host's", kF12, kPlain, false, HostAction::Screenshot, kNoKey},
    {"Shift-F12 is the host's too", kF12, kShift, false, HostAction::Screenshot, kNoKey},
    {"held F12 saves once", kF12, kPlain, true, HostAction::None, kNoKey},
};

TEST(DesktopKeymap, AnyKeyButAModifierOrALockEndsAPause) {
  // Host keys count as well: F12, Volume Up (128) and Pause itself all end a pause.
  for (int hid : std::initializer_list<int>{kA, kEsc, kF12, kPause, 128}) EXPECT_TRUE(desktop::ends_pause(hid)) << hid;
  // 224 and 231 are the two ends of the modifier block; 57, 83 and 71 are Caps Lock, Num Lock and
  // Scroll Lock. Scroll Lock keeps the pause even though it mutes.
  for (int hid : std::initializer_list<int>{kLeftShift, 224, 231, 57, 83, 71}) EXPECT_FALSE(desktop::ends_pause(hid)) << hid;
}

TEST(DesktopKeymap, KeysBecomeBiosBufferWordsOrHostActions) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const desktop::KeyDecision d = desktop::decide_key(c.hid, c.mods, c.repeat);
    EXPECT_EQ(d.action, c.action);
    if (c.word == kNoKey) {
      // The key must be absent, not a zero word, since a word with character 0 is a real key to
      // the program.
      EXPECT_FALSE(d.key.has_value());
      continue;
    }
    ASSERT_TRUE(d.key.has_value());
    // Shifting binds tighter than the bitwise or, so scan 0x1E and character 0x61 give 0x1E61.
    EXPECT_EQ(d.key->scan << 8 | d.key->ascii, c.word);
    EXPECT_EQ(d.key->special, c.special);
  }
}

// The headless key scripts keep their own US keyboard table; a key typed in
// the window must give the show the same scan code as the script's key.
TEST(DesktopKeymap, PrintableKeysAgreeWithTheKeyScripts) {
  // A set counts a character once even if two keys produce it.
  std::set<char> seen;
  // Usages 4 to 56 cover the main block from A to the slash key, which leaves out the keypad's
  // second copies of digits and signs.
  for (int hid = kA; hid <= 56; ++hid) {
    for (const KeyMods mods : {kPlain, kShift}) {
      const auto key = desktop::bios_key(hid, mods);
      // Enter, Esc, Tab and the space lie inside the range but are not printable signs, so only
      // 0x21 to 0x7E go on.
      if (!key || key->ascii <= 0x20 || key->ascii >= 0x7F) continue;
      const std::string name(1, static_cast<char>(key->ascii));
      SCOPED_TRACE("key " + name);
      const auto scripted = keys::key_by_name(name);
      ASSERT_TRUE(scripted.has_value());
      EXPECT_EQ(key->scan, scripted->scan);
      seen.insert(name[0]);
    }
  }
  // 0x21 to 0x7E is 94 characters. The loop skips a key that gives no word, so this count is what
  // reveals a gap in the window's table.
  EXPECT_EQ(seen.size(), 94u);  // every printable character but the space
}

}  // namespace
