// The BIOS's timer: the INT 08h handler that counts ticks since midnight in
// the BIOS data area, calls the user tick vector 1Ch and ends the interrupt.
#pragma once
#include "pc/internal.h"

#include <cstdint>

#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/types.h"

namespace pc::bios {

// Ticks in a day at 1,193,182 / 65,536 Hz.
constexpr uint32_t kTicksPerDay = 0x1800B0;

// Where the BIOS ROM keeps its handlers.
constexpr FarPtr kTimerHandler{0xF000, 0xFEA5};
constexpr FarPtr kIretStub{0xF000, 0xFF53};

uint32_t ticks_since_midnight(const Memory& memory);
// Sets the count and clears the midnight flag, as a time set does.
void set_ticks_since_midnight(Memory& memory, uint32_t ticks);
// Reads and clears the flag that the count passed midnight.
bool take_midnight(Memory& memory);

// Every vector at an IRET, INT 08h at the timer handler.
void reset_vectors(Cpu& cpu);

}  // namespace pc::bios
