// The Sound Blaster voice driver: loaded whole from "CT-VOICE.DRV" at a
// 16-byte boundary and entered at its first byte with a function number in BX.
#pragma once
#include <cstdint>

#include "pc/types.h"

namespace sound {

// The driver image's first byte, which is also its entry; null until loaded.
extern pc::FarPtr voice_driver;

// The driver's status word: FFFFh while an output runs.
constexpr pc::FarPtr voice_status_address{0x9000, 0xFFFE};
constexpr uint16_t voice_busy = 0xFFFF;

// 0 when the image is in memory, -1 when not (no file, no memory, or a file
// that is empty or too long for the block's 16-bit size).
int16_t load_voice_driver();

// The one entry into the driver: BX = function, the other registers as the
// wrapper loaded them. Returns the driver's AX.
uint16_t voice_call(uint16_t function, pc::Regs& regs);

uint16_t voice_get_version();                                  // 0
void voice_set_base_port(uint16_t port);                       // 1
void voice_set_interrupt(uint16_t interrupt_number);           // 2
int16_t voice_init();                                          // 3; 0 = ready
void voice_speaker(uint16_t on);                               // 4
void voice_set_status_address(uint16_t segment, uint16_t offset);  // 5
void voice_output(uint16_t segment, uint16_t offset);          // 6
void voice_input(uint16_t segment, uint16_t offset, uint16_t rate, uint32_t length);  // 7
void voice_stop();                                             // 8
void voice_shutdown();                                         // 9, then the block is released
void voice_pause();                                            // 10
void voice_continue();                                         // 11

// Releases the driver block without entering the driver (a stop from outside
// that lands between the load and the start-up).
void release_voice_driver();
bool voice_driver_held();

void reset_voice_state();

}  // namespace sound
