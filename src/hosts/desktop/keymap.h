// What a key pressed in the window becomes: a word in the BIOS keyboard
// buffer as a PC BIOS with a US keyboard stores it, or an action of the host
// that the show never sees.
//
// Keys are named by their USB HID usage (the physical key, which is also
// SDL's scan code), so the table needs nothing from SDL and a layout of the
// host does not change what the BIOS would have stored.
#pragma once
#include <cstdint>
#include <optional>

#include "pc/keys.h"

namespace desktop {

struct KeyMods {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock = false;
  bool num_lock = false;
};

enum class HostAction { None, ToggleFullscreen, Screenshot, Pause, VolumeUp, VolumeDown, Mute };

struct KeyDecision {
  HostAction action = HostAction::None;
  std::optional<pc::KeyStroke> key;  // what goes to the emulated keyboard
};

// `repeat`: the host's key repeat. A held key types again as a PC's
// typematic would, but a host action fires once per press.
KeyDecision decide_key(int hid_usage, KeyMods mods, bool repeat);

// While paused: whether a key ends the pause (any key but a modifier or a
// lock, as the BIOS's pause loop waited for).
bool ends_pause(int hid_usage);

// The BIOS buffer entry alone (nullopt: the key stores nothing, such as a
// lone Shift or an Alt combination the BIOS ignores).
std::optional<pc::KeyStroke> bios_key(int hid_usage, KeyMods mods);

}  // namespace desktop
