#include "hosts/desktop/keymap.h"

#include <array>

namespace desktop {
namespace {

// USB HID usages (keyboard page) of the keys the table names.
constexpr int kHidA = 4, kHidZ = 29, kHid1 = 30, kHid0 = 39;
constexpr int kHidC = 6;
constexpr int kHidReturn = 40;
constexpr int kHidF12 = 69;
constexpr int kHidPause = 72;
constexpr int kHidScrollLock = 71;
constexpr int kHidCapsLock = 57;
constexpr int kHidNumLock = 83;
constexpr int kHidMute = 127, kHidVolumeUp = 128, kHidVolumeDown = 129;
constexpr int kHidAudioMute = 262;  // SDL's own number for the media keys' mute
constexpr int kHidFirstModifier = 224, kHidLastModifier = 231;
constexpr int kHidKpEnter = 88;
constexpr int kHidKp1 = 89, kHidKpPeriod = 99;

// No entry: the BIOS stores nothing for this combination.
constexpr uint16_t kNone = 0xFFFF;

// One key's buffer words (scan code << 8 | character code) as the BIOS of a
// 101-key keyboard stores them. Keys without a character store 0 as their
// character, so DOS reads 0 and then the scan code. The BIOS looks at Alt
// first, then Ctrl, then Shift.
struct KeyRow {
  int hid;
  uint16_t normal, shift, ctrl, alt;
};

constexpr KeyRow kRows[] = {
    {40, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // Enter
    {41, 0x011B, 0x011B, 0x011B, 0x0100},  // Esc
    {42, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // Backspace
    {43, 0x0F09, 0x0F00, 0x9400, 0xA500},  // Tab
    {44, 0x3920, 0x3920, 0x3920, 0x3920},  // Space
    {45, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200},  // - _
    {46, 0x0D3D, 0x0D2B, kNone, 0x8300},   // = +
    {47, 0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},  // [ {
    {48, 0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},  // ] }
    {49, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},  // \ |
    {50, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},  // the ISO keyboard's key in the same place
    {51, 0x273B, 0x273A, kNone, 0x2700},   // ; :
    {52, 0x2827, 0x2822, kNone, 0x2800},   // ' "
    {53, 0x2960, 0x297E, kNone, 0x2900},   // ` ~
    {54, 0x332C, 0x333C, kNone, 0x3300},   // , <
    {55, 0x342E, 0x343E, kNone, 0x3400},   // . >
    {56, 0x352F, 0x353F, kNone, 0x3500},   // / ?
    {100, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00}, // the ISO key beside left Shift
    {68, 0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {69, 0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
    // The grey cursor block: stored with character 0, as the PC/XT keys were.
    {73, 0x5200, 0x5200, 0x9200, 0xA200},  // Insert
    {74, 0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {75, 0x4900, 0x4900, 0x8400, 0x9900},  // Page Up
    {76, 0x5300, 0x5300, 0x9300, 0xA300},  // Delete
    {77, 0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {78, 0x5100, 0x5100, 0x7600, 0xA100},  // Page Down
    {79, 0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {80, 0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {81, 0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {82, 0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {84, 0x352F, 0x352F, 0x9500, 0xA400},  // keypad /
    {85, 0x372A, 0x372A, 0x9600, 0x3700},  // keypad *
    {86, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00},  // keypad -
    {87, 0x4E2B, 0x4E2B, 0x9000, 0x4E00},  // keypad +
    {88, 0x1C0D, 0x1C0D, 0x1C0A, 0xA600},  // keypad Enter
};

constexpr char kLetterScans[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr char kShiftedDigits[] = "!@#$%^&*()";

// Keypad 1..9, 0 and the point: scan code, the digit with Num Lock, the
// cursor key's word without it (0: Keypad 5 stores nothing), and with Ctrl.
struct KeypadRow {
  uint8_t scan;
  char digit;
  uint16_t cursor, ctrl;
};
constexpr KeypadRow kKeypad[] = {
    {0x4F, '1', 0x4F00, 0x7500}, {0x50, '2', 0x5000, 0x9100}, {0x51, '3', 0x5100, 0x7600},
    {0x4B, '4', 0x4B00, 0x7300}, {0x4C, '5', 0, 0x8F00},      {0x4D, '6', 0x4D00, 0x7400},
    {0x47, '7', 0x4700, 0x7700}, {0x48, '8', 0x4800, 0x8D00}, {0x49, '9', 0x4900, 0x8400},
    {0x52, '0', 0x5200, 0x9200}, {0x53, '.', 0x5300, 0x9300},
};

std::optional<pc::KeyStroke> stroke(uint16_t word) {
  if (word == kNone) return std::nullopt;
  return pc::KeyStroke{static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF)};
}

uint16_t word_of(uint8_t scan, int ch) { return static_cast<uint16_t>(scan << 8 | (ch & 0xFF)); }

}  // namespace

std::optional<pc::KeyStroke> bios_key(int hid, KeyMods mods) {
  // Ctrl-C and Ctrl-Break are what DOS and the BIOS act on, not plain keys.
  if (mods.ctrl && !mods.alt && hid == kHidC) return pc::KeyStroke{0x2E, 0x03, pc::KeyStroke::CtrlC};
  if (mods.ctrl && hid == kHidPause) return pc::KeyStroke{0x46, 0x00, pc::KeyStroke::CtrlBreak};

  if (hid >= kHidA && hid <= kHidZ) {
    const int i = hid - kHidA;
    const auto scan = static_cast<uint8_t>(kLetterScans[i]);
    if (mods.alt) return stroke(word_of(scan, 0));
    if (mods.ctrl) return stroke(word_of(scan, i + 1));
    const bool upper = mods.shift != mods.caps_lock;
    return stroke(word_of(scan, (upper ? 'A' : 'a') + i));
  }
  if (hid >= kHid1 && hid <= kHid0) {
    const int i = hid - kHid1;  // 0 for "1" .. 9 for "0"
    const auto scan = static_cast<uint8_t>(0x02 + i);
    if (mods.alt) return stroke(static_cast<uint16_t>(0x7800 + (i << 8)));
    if (mods.ctrl) {
      if (i == 1) return stroke(0x0300);  // Ctrl-2: NUL
      if (i == 5) return stroke(0x071E);  // Ctrl-6: RS
      return std::nullopt;
    }
    return stroke(word_of(scan, mods.shift ? kShiftedDigits[i] : (i == 9 ? '0' : '1' + i)));
  }
  if (hid >= 58 && hid <= 67) {  // F1..F10
    const int i = hid - 58;
    const uint16_t base = mods.alt ? 0x6800 : mods.ctrl ? 0x5E00 : mods.shift ? 0x5400 : 0x3B00;
    return stroke(static_cast<uint16_t>(base + (i << 8)));
  }
  if (hid >= kHidKp1 && hid <= kHidKpPeriod) {
    const KeypadRow& k = kKeypad[hid - kHidKp1];
    if (mods.alt) return std::nullopt;  // Alt with the keypad composes a code; not modelled
    if (mods.ctrl) return stroke(k.ctrl);
    // Shift inverts Num Lock on the keypad.
    if (mods.num_lock != mods.shift) return stroke(word_of(k.scan, k.digit));
    return k.cursor ? stroke(k.cursor) : std::nullopt;
  }
  for (const KeyRow& row : kRows) {
    if (row.hid != hid) continue;
    return stroke(mods.alt ? row.alt : mods.ctrl ? row.ctrl : mods.shift ? row.shift : row.normal);
  }
  return std::nullopt;  // modifiers, locks, Pause, Print Screen, keys no PC had
}

namespace {

// The window's own keys. Pause alone, Scroll Lock and the media keys store
// nothing in a PC's keyboard buffer, so the show could never read them;
// Ctrl+Pause is the break and stays the show's.
HostAction host_action(int hid, KeyMods mods) {
  if (mods.alt && (hid == kHidReturn || hid == kHidKpEnter)) return HostAction::ToggleFullscreen;
  if (hid == kHidF12) return HostAction::Screenshot;
  if (hid == kHidPause && !mods.ctrl) return HostAction::Pause;
  if (hid == kHidVolumeUp) return HostAction::VolumeUp;
  if (hid == kHidVolumeDown) return HostAction::VolumeDown;
  if (hid == kHidMute || hid == kHidAudioMute || hid == kHidScrollLock) return HostAction::Mute;
  return HostAction::None;
}

}  // namespace

bool ends_pause(int hid) {
  if (hid >= kHidFirstModifier && hid <= kHidLastModifier) return false;
  return hid != kHidCapsLock && hid != kHidNumLock && hid != kHidScrollLock;
}

KeyDecision decide_key(int hid, KeyMods mods, bool repeat) {
  KeyDecision d;
  const HostAction action = host_action(hid, mods);
  if (action != HostAction::None) {
    // A host key is the host's alone, and a held one acts once, but the
    // volume steps on while its key is held.
    const bool steps = action == HostAction::VolumeUp || action == HostAction::VolumeDown;
    if (!repeat || steps) d.action = action;
    return d;
  }
  d.key = bios_key(hid, mods);
  return d;
}

}  // namespace desktop
