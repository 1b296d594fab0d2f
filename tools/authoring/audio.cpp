#include "authoring/audio.h"

#include <samplerate.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "authoring/input_limits.h"
#include "files/whole_file.h"

namespace authoring {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Full scale maps -1 to 0 and +1 to 256, one more than a byte holds, so the conversion has to
// clamp.
constexpr float kFullScale = 128.0f;  // steps either side of 80h

// The zeroth-order modified Bessel function, for the Kaiser window.
double bessel_i0(double x) {
  // Sums the power series, each term made from the one before by multiplying with (x / 2k)
  // squared. It stops once a term no longer matters beside the sum, after 49 at the latest.
  double sum = 1, term = 1;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-12) break;
  }
  return sum;
}

// Samples that are not numbers (NaN) or infinite: how many, and the first
// one's frame and channel.
struct NonFinite {
  uint64_t count = 0;
  uint64_t first_frame = 0;
  int first_channel = 0;
};

// The frames mixed to mono as they are read, a step at a time: the frame
// count in the header is not trusted (a pipe's says nothing true). Nothing
// when there are more than `most_frames`. Non-finite samples are counted in
// `bad`, before they can spread through the mix and the resampling.
std::optional<std::vector<float>> read_mono(SNDFILE* f, int channels, uint64_t most_frames, NonFinite& bad) {
  constexpr sf_count_t kStepFrames = 4096;
  std::vector<float> step(static_cast<size_t>(kStepFrames) * channels);
  std::vector<float> mono;
  for (sf_count_t got; (got = sf_readf_float(f, step.data(), kStepFrames)) > 0;) {
    if (mono.size() + static_cast<uint64_t>(got) > most_frames) return std::nullopt;
    for (sf_count_t i = 0; i < got; ++i) {
      float s = 0;
      for (int c = 0; c < channels; ++c) {
        const float v = step[static_cast<size_t>(i) * channels + c];
        if (!std::isfinite(v) && bad.count++ == 0) {
          bad.first_frame = mono.size();
          bad.first_channel = c;
        }
        s += v;
      }
      mono.push_back(s / channels);
    }
  }
  return mono;
}

struct ClosedAtTheEnd {
  int fd;
  ~ClosedAtTheEnd() { ::close(fd); }
};

std::string seconds_at(uint64_t frame, int rate_hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(frame) / rate_hz);
  return text;
}

}  // namespace

// Filters only when the rate goes down; otherwise it gives back a plain copy. The result has the
// input's rate and length, as resampling is left to the caller. The new rate must be above zero,
// because it sets the filter width that is divided by.
std::vector<float> fold_back_low_pass(std::span<const float> samples, uint32_t rate_hz, uint32_t new_rate_hz) {
  if (new_rate_hz >= rate_hz || samples.empty()) return {samples.begin(), samples.end()};
  // A Kaiser-windowed sinc: flat to 85% of the new half rate, at least
  // 70 dB down from the new half rate on.
  constexpr double kAttenuationDb = 70;
  // From 44,100 to 8000 Hz the pass band ends at 3400 Hz and the stop band starts at 4000 Hz.
  const double pass_hz = 0.85 * new_rate_hz / 2, stop_hz = new_rate_hz / 2.0;
  const double cutoff = (pass_hz + stop_hz) / 2 / rate_hz;  // cycles per sample
  const double width = 2 * kPi * (stop_hz - pass_hz) / rate_hz;
  // Kaiser's length estimate, halved: the narrower the transition, the longer the filter. The
  // example from 44,100 to 8000 Hz gives 159, so 319 taps. As the new rate is below the old one,
  // `half` is at least 29 and can be divided by.
  const int half = static_cast<int>(std::ceil((kAttenuationDb - 7.95) / (2.285 * width) / 2));
  const double beta = 0.1102 * (kAttenuationDb - 8.7);
  std::vector<double> taps(2 * half + 1);
  double sum = 0;
  for (int i = -half; i <= half; ++i) {
    // The formula is 0 / 0 at the centre tap, so its limit, 2 x cutoff, is put there.
    const double sinc = i == 0 ? 2 * cutoff : std::sin(2 * kPi * cutoff * i) / (kPi * i);
    // Runs from -1 to 1 over the taps, which keeps the square root's argument from going below
    // zero.
    const double r = static_cast<double>(i) / half;
    sum += taps[i + half] = sinc * bessel_i0(beta * std::sqrt(1 - r * r)) / bessel_i0(beta);
  }
  for (double& t : taps) t /= sum;  // unity gain at DC
  const long n = static_cast<long>(samples.size());
  std::vector<float> out(samples.size());
  for (long i = 0; i < n; ++i) {
    double acc = 0;
    // Trims the filter so that i + j stays inside the samples. What lies beyond either end counts
    // as zero, so the outermost samples come out a little weaker.
    const long lo = std::max(-static_cast<long>(half), -i), hi = std::min(static_cast<long>(half), n - 1 - i);
    for (long j = lo; j <= hi; ++j) acc += taps[j + half] * samples[i + j];
    out[i] = static_cast<float>(acc);
  }
  return out;
}

std::optional<std::vector<float>> load_mono(const std::filesystem::path& path, uint32_t rate_hz,
                                            std::string& error, SoundSource* source) {
  // Read as what it is: a file, or a pipe streamed in (never a folder or a
  // device, never waited on at its opening). The system's own reason first,
  // in its words; then libsndfile's, in ours.
  const int fd = files::open_to_read(path, /*streams=*/true, error);
  if (fd < 0) return std::nullopt;
  const ClosedAtTheEnd closes{fd};  // after libsndfile has let go of it
  SF_INFO info{};
  SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
  if (!f) {
    error = path.string() + ": not a sound kelvra-tool can read (" + sf_strerror(nullptr) +
            "); save it as WAV, FLAC or OGG";
    return std::nullopt;
  }
  if (info.channels <= 0 || info.samplerate <= 0) {
    sf_close(f);
    error = path.string() + ": no channels or no sample rate";
    return std::nullopt;
  }
  if (info.samplerate < kLeastSoundRateHz || info.samplerate > kMostSoundRateHz) {
    sf_close(f);
    error = path.string() + ": " + std::to_string(info.samplerate) + " Hz, outside the " +
            std::to_string(kLeastSoundRateHz) + " to " + std::to_string(kMostSoundRateHz) + " Hz taken in";
    return std::nullopt;
  }
  // At most an hour, and at most an hour's frames at 48 kHz: a length the
  // header claims is refused before anything is read.
  const uint64_t most_frames = std::min(kMostSoundInputFrames, kMostSoundSeconds * info.samplerate);
  const auto too_long = [&](const std::string& frames) {
    error = path.string() + ": " + frames + " frames at " + std::to_string(info.samplerate) + " Hz, more than the " +
            std::to_string(most_frames) + " taken in (at most an hour, at most an hour at 48 kHz)";
    return std::nullopt;
  };
  if (info.seekable && static_cast<uint64_t>(info.frames) > most_frames) {
    sf_close(f);
    return too_long(std::to_string(info.frames));
  }
  NonFinite bad;
  const std::optional<std::vector<float>> read = read_mono(f, info.channels, most_frames, bad);
  sf_close(f);
  if (!read) return too_long("more than " + std::to_string(most_frames));
  if (bad.count) {
    error = path.string() + ": " + std::to_string(bad.count) + (bad.count == 1 ? " sample is" : " samples are") +
            " NaN or infinite, the first at " + seconds_at(bad.first_frame, info.samplerate) + " (frame " +
            std::to_string(bad.first_frame) + ", channel " + std::to_string(bad.first_channel + 1) +
            "); a sound holds numbers only: export it again";
    return std::nullopt;
  }
  std::vector<float> mono = std::move(*read);
  if (source) *source = SoundSource{info.channels, static_cast<uint32_t>(info.samplerate)};
  if (static_cast<uint32_t>(info.samplerate) == rate_hz || mono.empty()) return mono;
  mono = fold_back_low_pass(mono, static_cast<uint32_t>(info.samplerate), rate_hz);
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

std::vector<std::string> describe_sound_steps(const SoundSource& source, uint32_t rate_hz, size_t samples,
                                              size_t kept) {
  // Stays empty when the sound was taken as it is, with no mixing, resampling or cutting.
  std::vector<std::string> lines;
  if (source.channels > 1) lines.push_back("mixed to mono from " + std::to_string(source.channels) + " channels");
  if (source.rate_hz != rate_hz)
    lines.push_back("resampled from " + std::to_string(source.rate_hz) + " Hz to " + std::to_string(rate_hz) + " Hz" +
                    (source.rate_hz > rate_hz ? ", low-passed first so that nothing folds back" : ""));
  // With 60,000 of 64,000 samples kept at 8000 Hz, the line gives 7.50 s kept and the last 4000
  // (0.50 s) left off.
  if (kept < samples) {
    char text[160];
    std::snprintf(text, sizeof text, "cut to the %zu samples a sample file holds (%.2f s): the last %zu (%.2f s) left off",
                  kept, static_cast<double>(kept) / rate_hz, samples - kept,
                  static_cast<double>(samples - kept) / rate_hz);
    lines.emplace_back(text);
  }
  return lines;
}

double peak_dbfs(std::span<const float> samples) {
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  // The logarithm of zero has no finite value, so silence gets -200, which `set_level` tests for.
  // A peak of 0.5 gives about -6 dB.
  return peak > 0 ? 20 * std::log10(peak) : -200.0;
}

double peak_dbfs(std::span<const uint8_t> unsigned8) {
  int peak = 0;
  // The two sides are uneven: byte 0 is 128 steps from the middle and reads 0 dB, while 255 is 127
  // steps away and reads about -0.07 dB.
  for (uint8_t b : unsigned8) peak = std::max(peak, std::abs(b - 128));
  return peak > 0 ? 20 * std::log10(peak / static_cast<double>(kFullScale)) : -200.0;
}

std::vector<float> set_level(std::span<const float> samples, const Level& level, double& gain_db_out,
                             size_t& clipped) {
  double gain_db = level.gain_db;
  const double peak = peak_dbfs(samples);
  // Silence stays silence: there is no peak to bring anywhere.
  if (level.normalize && peak > -200.0) gain_db += level.peak_dbfs - peak;
  gain_db_out = gain_db;
  const float gain = static_cast<float>(std::pow(10.0, gain_db / 20));
  clipped = 0;
  std::vector<float> out(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    const float v = samples[i] * gain;
    // Counted before the clamp hides it; a sample at exactly full scale does not count.
    if (std::abs(v) > 1.0f) ++clipped;
    out[i] = std::clamp(v, -1.0f, 1.0f);
  }
  return out;
}

std::vector<uint8_t> to_unsigned8(std::span<const float> samples, uint32_t seed, Dither dither) {
  // Xorshift never leaves a state of zero, so a zero seed is replaced by 1. The same seed gives
  // the same bytes again.
  uint32_t state = seed ? seed : 1;
  auto uniform = [&]() {  // xorshift32, uniform in [0, 1)
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The upper 24 bits fit a float exactly, so the result cannot round up to 1.
    return (state >> 8) * (1.0f / 16777216.0f);
  };
  std::vector<uint8_t> out(samples.size());
  float last_error = 0;  // what the rounding added to the sample before
  for (size_t i = 0; i < samples.size(); ++i) {
    float v = std::clamp(samples[i], -1.0f, 1.0f) * kFullScale + 128.0f;
    // Taking the last error off again gives the total error a (1 - z^-1)
    // spectrum: none at DC, most at the top of the band.
    if (dither == Dither::Shaped) v -= last_error;
    // The difference of two uniform values has a triangular spread between -1 and 1 step, with its
    // mean at zero.
    const float noise = dither == Dither::None ? 0.0f : uniform() - uniform();
    const long q = std::clamp(std::lround(v + noise), 0L, 255L);
    // Includes the noise and the clamp, not just the rounding. With shaping and no noise, 100.3
    // becomes 100 with an error of -0.3; a second 100.3 is then raised to 100.6 and becomes 101,
    // so the average follows the input.
    last_error = static_cast<float>(q) - v;
    out[i] = static_cast<uint8_t>(q);
  }
  return out;
}

bool write_wav16(const std::filesystem::path& path, std::span<const int16_t> frames, uint16_t channels,
                 uint32_t rate_hz, std::string& error) {
  const uint64_t data_bytes = static_cast<uint64_t>(frames.size()) * 2;
  if (channels == 0 || rate_hz == 0 || data_bytes > 0xFFFFFFFFu - 36 || uint64_t{rate_hz} * channels * 2 > 0xFFFFFFFFu) {
    error = "cannot write " + path.string() + ": " + std::to_string(channels) + " channels at " +
            std::to_string(rate_hz) + " Hz is no WAV file";
    return false;
  }
  // RIFF, little-endian whatever the host: the 44-byte header, then the
  // data a piece at a time.
  files::WholeFileWriter out;
  if (!out.open(path, error)) return false;
  std::vector<uint8_t> bytes;
  const auto put = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const auto tag = [&](const char* four) { bytes.insert(bytes.end(), four, four + 4); };
  tag("RIFF");
  put(36 + data_bytes, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);  // PCM
  put(channels, 2);
  put(rate_hz, 4);
  put(uint64_t{rate_hz} * channels * 2, 4);
  put(channels * 2u, 2);
  put(16, 2);
  tag("data");
  put(data_bytes, 4);
  constexpr size_t kPieceValues = 32768;
  for (size_t at = 0; at < frames.size(); at += kPieceValues) {
    for (int16_t v : frames.subspan(at, std::min(kPieceValues, frames.size() - at))) put(static_cast<uint16_t>(v), 2);
    out.write(bytes);  // a failed write's reason comes out of commit
    bytes.clear();
  }
  out.write(bytes);
  return out.commit(error);
}

}  // namespace authoring
