// The show's globals: the state that the show driver, the loaders and the
// sound output share, and the fixed table of its data files and buffers.
// Data only: the operations live in their modules.
#pragma once
#include <cstdint>

#include "pc/types.h"

namespace show {

constexpr int picture_count = 8;
constexpr int sample_count = 3;
constexpr int buffer_count = picture_count + sample_count;

// Pictures first, then samples: the largest file each buffer takes.
inline constexpr uint16_t buffer_sizes[buffer_count] = {16000, 44000, 27000, 21000, 19000, 39000,
                                                        42000, 52000, 63000, 63000, 63000};
inline constexpr const char* data_file_names[buffer_count] = {
    "kelvra.000", "kelvra.001", "kelvra.002", "kelvra.003", "kelvra.004", "kelvra.005",
    "kelvra.006", "kelvra.007", "kelvra.008", "kelvra.009", "kelvra.00a"};
inline constexpr const char* document_file_name = "kelvra.doc";
inline constexpr const char* voice_driver_file_name = "CT-VOICE.DRV";

// Sample file header bytes skipped on each path: the file header and, on the
// D/A path, the first block's header too.
constexpr uint16_t dac_sample_header_bytes = 32;
constexpr uint16_t sb_sample_header_bytes = 26;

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

}  // namespace show
