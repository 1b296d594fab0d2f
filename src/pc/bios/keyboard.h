// The BIOS keyboard: the ring of key words in the BIOS data area that the
// keyboard interrupt fills and INT 16h (here, DOS's key calls) empties.
#pragma once
#include "pc/internal.h"

#include <cstdint>

#include "pc/keys.h"
#include "pc/memory.h"

namespace pc::bios {

// An empty buffer at its usual place.
void reset_keyboard(Memory& memory);

// What the keyboard interrupt did with a key.
enum class Typed { Stored, Dropped, Break };
// Ctrl-Break empties the buffer; it and Ctrl-C reach DOS as a break (the
// machine then asks the program to stop). Any other key is stored, unless
// the buffer is full: the PC beeps and drops it.
Typed store_key(Memory& memory, const KeyStroke& key);
bool key_waiting(const Memory& memory);
// The oldest word (scan code << 8 | character code), 0 when empty.
uint16_t take_key(Memory& memory);

}  // namespace pc::bios
