// The smallest PackBits stream for a picture's colour indices, as the show's
// decoder (format/packbits.h) reads it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace authoring {

// Encodes `pixels` as the fewest bytes of packets that decode to exactly
// these pixels: literals of 1..128, runs of 2..128, never the no-op 128.
// Packets run across row ends; rows mean nothing to the decoder.
std::vector<uint8_t> encode_packbits(std::span<const uint8_t> pixels);

// Only the size of encode_packbits's output, without building it.
size_t packbits_size(std::span<const uint8_t> pixels);

}  // namespace authoring
