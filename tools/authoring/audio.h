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

// What a sound file held before load_mono made it mono at the rate asked.
struct SoundSource {
  int channels = 0;
  uint32_t rate_hz = 0;
};

// Reads the file, mixes all channels to mono and resamples to `rate_hz`
// with libsamplerate's best converter. Going down in rate, a low-pass first
// takes out what would fold back below the new half rate (see
// fold_back_low_pass). Samples in -1..1, where 1 is the 8-bit full scale.
// What the file held goes to `source`.
std::optional<std::vector<float>> load_mono(const std::filesystem::path& path, uint32_t rate_hz,
                                            std::string& error, SoundSource* source = nullptr);

// What was done to a sound on its way to a sample file at `rate_hz`, one
// line each: mixed to mono (from how many channels), resampled (from what
// rate), cut to the `kept` samples a file holds of `samples` (how much).
std::vector<std::string> describe_sound_steps(const SoundSource& source, uint32_t rate_hz, size_t samples,
                                              size_t kept);

// A linear-phase low-pass for a sound at `rate_hz` that is to become one at
// `new_rate_hz`: flat to 85% of the new half rate, then rolling off to at
// least 70 dB down at the new half rate and above, so that nothing folds
// back into the band that the new rate keeps.
std::vector<float> fold_back_low_pass(std::span<const float> samples, uint32_t rate_hz, uint32_t new_rate_hz);

// The peak of the samples in dB of the 8-bit full scale (128 steps either
// side of 80h); very low for silence.
double peak_dbfs(std::span<const float> samples);
double peak_dbfs(std::span<const uint8_t> unsigned8);

struct Level {
  bool normalize = true;     // bring the peak to peak_dbfs
  double peak_dbfs = -1.0;   // loud as ordinary desktop sound through the show's mixer
  double gain_db = 0.0;      // then this much more (or less)
};

// The samples scaled as `level` says. The gain applied is in `gain_db_out`;
// samples that end past full scale are clipped and counted in `clipped`.
std::vector<float> set_level(std::span<const float> samples, const Level& level, double& gain_db_out,
                             size_t& clipped);

enum class Dither {
  None,        // plain rounding
  Triangular,  // one step of triangular noise hides the 8-bit steps as a steady hiss
  Shaped,      // the same noise and the rounding error pushed toward the top of the band
};

// Unsigned 8 bit (128 is silence, 1.0 is 128 steps up) with dither from a
// fixed seed, so the same sound always gives the same bytes.
std::vector<uint8_t> to_unsigned8(std::span<const float> samples, uint32_t seed = 1,
                                  Dither dither = Dither::Triangular);

// Interleaved signed 16-bit frames to a 16-bit WAV file, written whole or
// not at all (the system's reason in `error`).
bool write_wav16(const std::filesystem::path& path, std::span<const int16_t> frames, uint16_t channels,
                 uint32_t rate_hz, std::string& error);

}  // namespace authoring
