// Sound the user brings (WAV, FLAC, OGG and whatever else libsndfile reads),
// made into the show's unsigned 8-bit samples, and WAV written back out.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace authoring {

// Reads the file, mixes all channels to mono and resamples to `rate_hz`
// with libsamplerate's best converter. Samples in -1..1.
std::optional<std::vector<float>> load_mono(const std::filesystem::path& path, uint32_t rate_hz,
                                            std::string& error);

// Unsigned 8 bit (128 is silence) with triangular dither, from a fixed seed
// so the same sound always gives the same bytes.
std::vector<uint8_t> to_unsigned8(std::span<const float> samples, uint32_t seed = 1);

// Interleaved signed 16-bit frames to a 16-bit WAV file.
bool write_wav16(const std::filesystem::path& path, std::span<const int16_t> frames, uint16_t channels,
                 uint32_t rate_hz, std::string& error);

}  // namespace authoring
