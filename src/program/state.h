// The program's shared state: what the show driver, the loaders and the
// sound output all read and write, as the original's modules share their
// globals. Data only: the operations live in their modules, and the files'
// fixed table is format's. Only the program includes it.
#pragma once
#include <cstdint>

#include "format/show_files.h"
#include "pc/types.h"

namespace program {

// The menu's choice: sound_enabled 0 is the silent show; 1 with dac_port 0 the
// Sound Blaster; 1 with dac_port 278h, 378h or 3BCh a printer-port D/A converter.
extern uint16_t sound_enabled;
extern uint16_t dac_port;
extern uint16_t running;

// The buffers, each a DOS block; null while not held.
extern pc::FarPtr pictures[format::picture_count];
extern pc::FarPtr samples[format::sample_count];
// Bytes loaded into each sample buffer.
extern uint16_t sample_lengths[format::sample_count];
// Bytes loaded into each picture buffer: the decoder never reads past them.
extern uint16_t picture_lengths[format::picture_count];

}  // namespace program
