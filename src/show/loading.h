// The two loaders of the data files, each of which prints one ">>" marker
// under the ruler.
#pragma once
#include <cstdint>

#include "pc/types.h"

namespace show {

// Reads the whole file into `buffer` and keeps its length in
// picture_lengths[index]. Ends the program when the file can't be opened or
// doesn't fit the buffer.
void load_picture_file(const char* name, pc::FarPtr buffer, uint16_t index);

// Reads a sample file's sound data, without its headers, into `buffer` and
// sets sample_lengths[index]. With sound off only prints the marker.
void load_sample_file(const char* name, pc::FarPtr buffer, uint16_t index);

}  // namespace show
