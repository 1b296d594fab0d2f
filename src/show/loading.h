// The eleven data files, their buffers' sizes and the two loaders, each of
// which prints one ">>" marker under the ruler.
#pragma once
#include <cstdint>

#include "platform/types.h"
#include "show/show_state.h"

namespace show {

// Pictures first, then samples: the largest file each buffer takes.
extern const uint16_t buffer_sizes[buffer_count];
extern const char* const data_file_names[buffer_count];

// Sample file header bytes skipped on each path: the file header and, on the
// D/A path, the first block's header too.
constexpr uint16_t dac_sample_header_bytes = 32;
constexpr uint16_t sb_sample_header_bytes = 26;

// Reads the whole file into `buffer` and keeps its length in
// picture_lengths[index]. Ends the program when the file can't be opened or
// doesn't fit the buffer.
void load_picture_file(const char* name, pc::FarPtr buffer, uint16_t index);

// Reads a sample file's sound data, without its headers, into `buffer` and
// sets sample_lengths[index]. With sound off only prints the marker.
void load_sample_file(const char* name, pc::FarPtr buffer, uint16_t index);

}  // namespace show
