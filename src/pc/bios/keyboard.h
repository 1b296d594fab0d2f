// The BIOS keyboard: the ring of key words in the BIOS data area that the
// keyboard interrupt fills and INT 16h (here, DOS's key calls) empties.
#pragma once
#include <cstdint>

#include "pc/host_link.h"

namespace pc {
class Machine;
}

namespace pc::bios {

// An empty buffer at its usual place.
void reset_keyboard(Machine& m);
// What the keyboard interrupt does with a key: Ctrl-Break empties the
// buffer and Ctrl-C too reach DOS as a break (a stop request); any other key
// is stored, unless the buffer is full (the PC beeps and drops it: false).
bool store_key(Machine& m, const KeyStroke& key);
bool key_waiting(const Machine& m);
// The oldest word (scan code << 8 | character code), 0 when empty.
uint16_t take_key(Machine& m);

}  // namespace pc::bios
