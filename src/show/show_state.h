// The show driver's global state, shared with the loaders and the timer
// service.
#pragma once
#include <cstdint>

#include "platform/types.h"

namespace show {

constexpr int picture_count = 8;
constexpr int sample_count = 3;
constexpr int buffer_count = picture_count + sample_count;

// The menu's choice: sound_enabled 0 is the silent show; 1 with dac_port 0 the
// Sound Blaster; 1 with dac_port 278h, 378h or 3BCh a printer-port D/A converter.
extern uint16_t sound_enabled;
extern uint16_t dac_port;
extern uint16_t running;

// The buffers, each a DOS block; null while not held.
extern pc::FarPtr pictures[picture_count];
extern pc::FarPtr samples[sample_count];
// Bytes loaded into each sample buffer.
extern uint16_t sample_lengths[sample_count];
// Bytes loaded into each picture buffer: the decoder never reads past them.
extern uint16_t picture_lengths[picture_count];

// Ends the program early with exit status 0, shutting the voice driver down
// first when it was started.
[[noreturn]] void end_early();

// The orderly shutdown after a stop from outside (stop_shutdown).
void shutdown_after_stop();
// Every global of the show driver at its initial value (program_load).
void reset_show_state();

}  // namespace show
