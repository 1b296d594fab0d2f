// The BIOS video service, INT 10h, and what DOS uses of it: the mode sets of
// modes 03h and 13h with their default palettes, the cursor and the
// teletype.
#pragma once
#include "pc/internal.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/devices/vga.h"
#include "pc/memory.h"
#include "pc/types.h"

namespace pc::bios {

// The BIOS programs the VGA's registers directly and keeps its own state in
// the BIOS data area: each service takes the VGA and memory.
void int10(devices::Vga& vga, Memory& memory, Regs& regs);

// AH = 00h. Bit 7 of the mode keeps video memory. Returns false when the
// mode is not supported (mode 13h without a VGA, any mode but 03h and 13h).
bool set_video_mode(devices::Vga& vga, Memory& memory, uint8_t mode_and_flags);
// AH = 02h on page 0: the BIOS data area's position and the CRTC's cursor.
void set_cursor(devices::Vga& vga, Memory& memory, uint8_t column, uint8_t row);
// AH = 0Eh as DOS's console output calls it, for a whole text.
void teletype(devices::Vga& vga, Memory& memory, const char* text, size_t length);

// The BIOS's default palettes.
std::array<uint8_t, 768> default_palette_mode13h();
std::array<uint8_t, 768> default_palette_text();

}  // namespace pc::bios
