// Show files made by code for the tests, without the test framework, so
// that the WebAssembly build's golden runs make the same folders.
#pragma once
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "format/picture_file.h"

namespace show_test {

// A picture file: the palette, then the stream.
std::vector<uint8_t> picture_file(const format::Palette& palette, const std::vector<uint8_t>& stream);
// A stream of 64000 pixels of one colour: 500 runs of 128.
std::vector<uint8_t> solid_stream(uint8_t colour);
// A palette with every colour black but the ones given.
format::Palette palette_with(const std::vector<std::pair<int, std::array<uint8_t, 3>>>& colours);
// A voice file with one 8-bit sound data block of `samples` and the
// terminator: 33 + n bytes, the samples at offset 32.
std::vector<uint8_t> sample_file(const std::vector<uint8_t>& samples);

}  // namespace show_test
