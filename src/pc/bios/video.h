// The BIOS video service, INT 10h, and what DOS uses of it: the mode sets of
// modes 03h and 13h with their default palettes, the cursor and the
// teletype.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/types.h"

namespace pc {
class Machine;
}

namespace pc::bios {

void int10(Machine& m, Regs& regs);

// AH = 00h. Bit 7 of the mode keeps video memory. Returns false when the
// mode is not supported (mode 13h without a VGA, any mode but 03h and 13h).
bool set_video_mode(Machine& m, uint8_t mode_and_flags);
// AH = 02h on page 0: the BIOS data area's position and the CRTC's cursor.
void set_cursor(Machine& m, uint8_t column, uint8_t row);
// AH = 0Eh as DOS's console output calls it, for a whole text.
void teletype(Machine& m, const char* text, size_t length);

// The BIOS's default palettes.
std::array<uint8_t, 768> default_palette_mode13h();
std::array<uint8_t, 768> default_palette_text();

}  // namespace pc::bios
