#include "program/state.h"

namespace program {

// The values a DOS program starts with; the show's load puts them back
// before each run.
uint16_t sound_enabled = 0;
uint16_t dac_port = 0;
uint16_t running = 1;
pc::FarPtr pictures[format::picture_count];
pc::FarPtr samples[format::sample_count];
uint16_t sample_lengths[format::sample_count];
uint16_t picture_lengths[format::picture_count];

}  // namespace program
