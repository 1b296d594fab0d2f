/*
 * Builds one-block 8-bit voice files from raw samples and turns voice files into interleaved
 * 16-bit frames at a single rate. Reading checks the header, has the block chain walked into
 * segments, and lets the first sound segment fix the output rate and the widest segment the
 * channel count. The total length is then predicted and held to limits before a frame is rendered.
 * Only after that is each segment rendered, resampled if its period differs, and appended in
 * order. The size prediction and the resampler share one frame count formula, so they agree.
 */
#include "authoring/voice_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "authoring/input_limits.h"
#include "format/show_files.h"

namespace authoring {

// 8000 Hz gives 256 - 125 = 131. Rates too low for the byte clamp to 0 (3000 Hz would give -77),
// very high ones to 255; rate 0 returns early because it has no period.
uint8_t time_constant_for_rate(uint32_t rate_hz) {
  if (rate_hz == 0) return 0;
  const long tc = 256 - std::lround(1'000'000.0 / rate_hz);
  return static_cast<uint8_t>(std::clamp(tc, 0L, 255L));
}

// The result is 33 bytes longer than the samples: 26 of header, 4 of block type and length, 2 of
// sound parameters and the terminator.
std::vector<uint8_t> make_sample_file(std::span<const uint8_t> samples, uint32_t rate_hz) {
  std::vector<uint8_t> f(kVoiceSignature, kVoiceSignature + 20);
  auto put16 = [&](uint16_t v) {
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(v >> 8));
  };
  put16(static_cast<uint16_t>(format::sb_sample_header_bytes));
  put16(kVoiceVersion);
  // For version 010Ah the word is FEF5h + 1234h, cut to 16 bits: 1129h.
  put16(voice_check_word(kVoiceVersion));
  // The block length also counts the time constant and pack method bytes. It is stored in 24 bits,
  // low byte first, so 1000 samples give 1002, written EA 03 00; at most 16,777,213 samples can be
  // described.
  const uint32_t length = static_cast<uint32_t>(samples.size()) + 2;
  f.push_back(format::kSoundData);
  f.push_back(static_cast<uint8_t>(length));
  f.push_back(static_cast<uint8_t>(length >> 8));
  f.push_back(static_cast<uint8_t>(length >> 16));
  f.push_back(time_constant_for_rate(rate_hz));
  f.push_back(0);  // pack method: 8 bits, not packed
  f.insert(f.end(), samples.begin(), samples.end());
  f.push_back(format::kTerminator);
  return f;
}

// True means only that the 26 bytes were there; the caller must still look at signature_ok and the
// other fields.
bool read_voice_header(std::span<const uint8_t> file, VoiceHeader& h) {
  if (file.size() < format::sb_sample_header_bytes) return false;
  h.signature_ok = std::memcmp(file.data(), kVoiceSignature, 20) == 0;
  h.first_block = static_cast<uint16_t>(file[20] | (file[21] << 8));
  h.version = static_cast<uint16_t>(file[22] | (file[23] << 8));
  h.check = static_cast<uint16_t>(file[24] | (file[25] << 8));
  return true;
}

bool is_voice_file(std::span<const uint8_t> file) {
  return file.size() >= 20 && std::memcmp(file.data(), kVoiceSignature, 20) == 0;
}

namespace {

// One segment as signed 16-bit frames at its own rate.
std::vector<int16_t> render(const format::VoiceSegment& s, const uint8_t* chain, uint16_t out_channels,
                            std::vector<std::string>& warnings) {
  std::vector<int16_t> out(static_cast<size_t>(s.frames) * out_channels, 0);
  // Silence has no sample data to read, so the zeroed frames are returned before the data offset
  // is used.
  if (s.kind == format::VoiceSegment::Silence) return out;
  const uint8_t* d = chain + s.data_offset;
  const uint16_t ch = std::max<uint16_t>(1, s.channels);
  auto value = [&](size_t frame, uint16_t c) -> int16_t {
    // A segment with fewer channels than the output repeats its last one, so mono fills both sides
    // of a stereo result.
    const size_t i = frame * ch + std::min<uint16_t>(c, ch - 1);
    // Unsigned bytes centre on 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
    if (s.codec == format::kPcm8) return static_cast<int16_t>((d[i] - 128) * 256);
    const uint8_t* p = d + 2 * i;
    return static_cast<int16_t>(p[0] | (p[1] << 8));
  };
  if (s.codec != format::kPcm8 && s.codec != format::kPcm16) {
    warnings.push_back("packed sound data (codec " + std::to_string(s.codec) +
                       ") is written as silence");
    // The frames keep their count, so whatever follows still starts at its proper time.
    return out;
  }
  for (size_t f = 0; f < s.frames; ++f)
    for (uint16_t c = 0; c < out_channels; ++c) out[f * out_channels + c] = value(f, c);
  return out;
}

// Frames that `n` frames at a period of from_num / from_den nanoseconds
// become at `to_hz`; saturated far past any limit instead of overflowing.
uint64_t resampled_frames(uint64_t n, uint64_t from_num, uint64_t from_den, uint32_t to_hz) {
  const double from_hz = 1e9 * static_cast<double>(from_den) / static_cast<double>(from_num);
  const double m = std::round(static_cast<double>(n) * to_hz / from_hz);
  // Converting a double too large for the integer type is undefined, hence the cap before the
  // cast. As an example of the normal case, 100 frames from 8000 to 11025 Hz give 137.8, rounded
  // to 138.
  return m < 0x1p62 ? static_cast<uint64_t>(m) : uint64_t{1} << 62;
}

// The frames a segment gives at the first sound's rate.
uint64_t output_frames(const format::VoiceSegment& s, const format::VoiceSegment& first_sound, uint32_t rate_hz) {
  // Cross-multiplying compares the two periods exactly, without rounding. The rendering loop in
  // decode_voice_file makes the same test, and the two must stay alike or the length check would
  // not match what is written.
  if (s.period_num * first_sound.period_den == first_sound.period_num * s.period_den) return s.frames;
  return s.frames ? resampled_frames(s.frames, s.period_num, s.period_den, rate_hz) : 0;
}

// Linear interpolation from one rate to another, frame by frame.
std::vector<int16_t> resample(const std::vector<int16_t>& in, uint16_t channels, uint64_t from_num,
                              uint64_t from_den, uint32_t to_hz) {
  const size_t n = in.size() / channels;
  if (n == 0) return {};
  const double from_hz = 1e9 * static_cast<double>(from_den) / static_cast<double>(from_num);
  const size_t m = resampled_frames(n, from_num, from_den, to_hz);
  std::vector<int16_t> out(m * channels);
  for (size_t j = 0; j < m; ++j) {
    const double x = j * from_hz / to_hz;
    const size_t i0 = std::min(static_cast<size_t>(x), n - 1);
    // The last frame has no successor and is blended with itself. Going from 8000 to 16000 Hz,
    // output frame 3 falls at 1.5, halfway between input frames 1 and 2.
    const size_t i1 = std::min(i0 + 1, n - 1);
    const double t = x - i0;
    for (uint16_t c = 0; c < channels; ++c)
      out[j * channels + c] = static_cast<int16_t>(
          std::lround(in[i0 * channels + c] * (1 - t) + in[i1 * channels + c] * t));
  }
  return out;
}

}  // namespace

// On failure `out` may already hold the walk, warnings or rate, so only `error` is meaningful
// then.
bool decode_voice_file(std::span<const uint8_t> file, DecodedVoice& out, std::string& error) {
  out = DecodedVoice{};
  VoiceHeader h;
  if (!read_voice_header(file, h)) {
    error = "shorter than a voice file header (" + std::to_string(file.size()) + " bytes)";
    return false;
  }
  if (!h.signature_ok) {
    error = "not a voice file (no \"Creative Voice File\" signature)";
    return false;
  }
  // This also keeps the size subtraction for the chain below from wrapping.
  if (h.first_block < format::sb_sample_header_bytes || h.first_block > file.size()) {
    error = "first block offset " + std::to_string(h.first_block) + " lies outside the file";
    return false;
  }
  if (h.check != voice_check_word(h.version))
    out.warnings.push_back("header check word does not match the version");
  const uint8_t* chain = file.data() + h.first_block;
  out.walk = format::walk_voice_chain(chain, file.size() - h.first_block);
  const format::VoiceWalk& w = out.walk;
  switch (w.end) {
    case format::VoiceWalk::Terminated: break;
    case format::VoiceWalk::OutOfData: out.warnings.push_back("no terminator block: read to the end of the file"); break;
    case format::VoiceWalk::EndlessRepeat:
      out.warnings.push_back("an endless repeat: its section is written once");
      break;
    case format::VoiceWalk::TooLong: out.warnings.push_back("repeats too long to unroll: cut short"); break;
  }
  // Points into out.walk.segments, which must stay unchanged until the last segment is rendered.
  // The loop runs on past the first sound because a later segment may have more channels.
  const format::VoiceSegment* first_sound = nullptr;
  for (const auto& s : w.segments) {
    out.channels = std::max(out.channels, std::max<uint16_t>(1, s.channels));
    if (!first_sound && s.kind == format::VoiceSegment::Sound) first_sound = &s;
  }
  if (!first_sound) {
    error = "holds no sound data";
    return false;
  }
  out.rate_hz = first_sound->rate_hz();
  // The rate every frame is written at, within the rates the tool takes in
  // and writes: one far past any sound card's (a rate field of FFFFFFFFh,
  // a time constant of 1 MHz) is not a voice file's to mean, and would make
  // the other blocks' resampling to it take seconds and gigabytes.
  if (out.rate_hz < kLeastSoundRateHz || out.rate_hz > kMostSoundRateHz) {
    error = "its first sound is at " + std::to_string(out.rate_hz) + " Hz, outside the " +
            std::to_string(kLeastSoundRateHz) + " to " + std::to_string(kMostSoundRateHz) +
            " Hz a voice file can mean";
    return false;
  }
  // The WAV's size is known before anything is rendered: at most an hour,
  // in at most kMostWavDataBytes.
  uint64_t frames = 0;
  // Capping the running total at each step keeps many huge resampled segments from wrapping round
  // to a small sum that would pass the limit.
  for (const auto& s : w.segments)
    frames = std::min(frames + output_frames(s, *first_sound, out.rate_hz), uint64_t{1} << 62);
  // A frame takes two bytes per channel, so the byte limit allows half as many stereo frames as
  // mono ones.
  const uint64_t most_frames =
      std::min(kMostSoundSeconds * out.rate_hz, kMostWavDataBytes / (2u * out.channels));
  if (frames > most_frames) {
    error = "would play for " + std::to_string(frames) + " frames at " + std::to_string(out.rate_hz) +
            " Hz, more than the " + std::to_string(most_frames) + " (at most an hour, at most " +
            std::to_string(kMostWavDataBytes >> 20) + " MiB of WAV data) that are written";
    return false;
  }
  bool rate_warned = false;
  for (const auto& s : w.segments) {
    std::vector<int16_t> part = render(s, chain, out.channels, out.warnings);
    if (s.period_num * first_sound->period_den != first_sound->period_num * s.period_den) {
      part = resample(part, out.channels, s.period_num, s.period_den, out.rate_hz);
      if (!rate_warned) out.warnings.push_back("blocks at other rates resampled to " + std::to_string(out.rate_hz) + " Hz");
      rate_warned = true;
    }
    out.frames.insert(out.frames.end(), part.begin(), part.end());
  }
  // Several segments can raise the same warning. std::unique drops only neighbouring duplicates,
  // so the list is sorted first, which gives up the order in which they arose.
  std::sort(out.warnings.begin(), out.warnings.end());
  out.warnings.erase(std::unique(out.warnings.begin(), out.warnings.end()), out.warnings.end());
  return true;
}

}  // namespace authoring
