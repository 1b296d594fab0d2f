// Keys as they reach the emulated keyboard: typed on the host, or by a
// script at given times.
#pragma once
#include <cstdint>

#include "pc/timeline.h"
#include "pc/types.h"

namespace pc {

// A key as the BIOS keyboard handler stores it. Ctrl-C and Ctrl-Break are
// what DOS and the BIOS act on; HostStop is no key at all but the host's
// request to stop (with its code), carried on the keys' way so that it
// reaches the program at a time a script can name.
struct KeyStroke {
  uint8_t scan = 0;
  uint8_t ascii = 0;
  enum Special : uint8_t { None, CtrlC, CtrlBreak, HostStop } special = None;
  HostCode host{};  // a HostStop's code
  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// A key a script types at a given time.
struct ScriptedKey {
  Nanos at = 0;
  KeyStroke key;
};

}  // namespace pc
