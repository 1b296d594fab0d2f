#include "authoring/audio.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace authoring {

std::optional<std::vector<float>> load_mono(const std::filesystem::path& path, uint32_t rate_hz,
                                            std::string& error) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    error = path.string() + ": " + sf_strerror(nullptr);
    return std::nullopt;
  }
  if (info.channels <= 0 || info.samplerate <= 0) {
    sf_close(f);
    error = path.string() + ": no channels or no sample rate";
    return std::nullopt;
  }
  std::vector<float> inter(static_cast<size_t>(info.frames) * info.channels);
  const sf_count_t got = sf_readf_float(f, inter.data(), info.frames);
  sf_close(f);
  std::vector<float> mono(static_cast<size_t>(std::max<sf_count_t>(got, 0)));
  for (size_t i = 0; i < mono.size(); ++i) {
    float s = 0;
    for (int c = 0; c < info.channels; ++c) s += inter[i * info.channels + c];
    mono[i] = s / info.channels;
  }
  if (static_cast<uint32_t>(info.samplerate) == rate_hz || mono.empty()) return mono;
  const double ratio = static_cast<double>(rate_hz) / info.samplerate;
  std::vector<float> out(static_cast<size_t>(std::ceil(mono.size() * ratio)) + 16);
  SRC_DATA d{};
  d.data_in = mono.data();
  d.input_frames = static_cast<long>(mono.size());
  d.data_out = out.data();
  d.output_frames = static_cast<long>(out.size());
  d.src_ratio = ratio;
  if (int e = src_simple(&d, SRC_SINC_BEST_QUALITY, 1)) {
    error = path.string() + ": resampling failed (" + src_strerror(e) + ")";
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(d.output_frames_gen));
  return out;
}

std::vector<uint8_t> to_unsigned8(std::span<const float> samples, uint32_t seed) {
  uint32_t state = seed ? seed : 1;
  auto uniform = [&]() {  // xorshift32, uniform in [0, 1)
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (state >> 8) * (1.0f / 16777216.0f);
  };
  std::vector<uint8_t> out(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    // One step of triangular noise hides the 8-bit steps as a steady hiss.
    const float dither = uniform() - uniform();
    const float v = std::clamp(samples[i], -1.0f, 1.0f) * 127.0f + 128.0f + dither;
    out[i] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  }
  return out;
}

bool write_wav16(const std::filesystem::path& path, std::span<const int16_t> frames, uint16_t channels,
                 uint32_t rate_hz, std::string& error) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = static_cast<int>(rate_hz);
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    error = path.string() + ": cannot write WAV (" + sf_strerror(nullptr) + ")";
    return false;
  }
  const sf_count_t n = static_cast<sf_count_t>(frames.size() / channels);
  const bool ok = sf_writef_short(f, frames.data(), n) == n;
  sf_close(f);
  if (!ok) error = path.string() + ": WAV write failed";
  return ok;
}

}  // namespace authoring
