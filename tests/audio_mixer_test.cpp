// The sound output on its own: band-limited steps at their exact times, the
// DC blocker, the headroom, the PC speaker's tones, and the WAV file the
// headless run writes the mix into.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <functional>
#include <numbers>
#include <vector>

#include "media/wav_file.h"
#include "pc/audio/mixer.h"
#include "scratch_dir.h"

namespace {

using pc::kLatestTime;
using pc::kNanosPerSecond;
using pc::Nanos;
using pc::audio::BandLimitedSynth;
using pc::audio::frame_position;
using pc::audio::frame_time;
using pc::audio::frames_before;
using pc::audio::Mixer;

struct VectorSink : pc::audio::FrameSink {
  std::vector<int16_t> data;
  void frames(const int16_t* d, size_t n) override { data.insert(data.end(), d, d + n); }
};

// The D/A path's tick: PIT divisor 149.
Nanos dac_tick(int64_t k) { return pc::pit_clocks_to_ns(k * 149); }

constexpr double kDacTickHz = 1193182.0 / 149.0;  // 8007.93

// Plays `pattern` over and over on printer DAC 0, one byte per D/A tick,
// until `end`.
void play_dac_pattern(Mixer& mixer, const std::vector<uint8_t>& pattern, Nanos end) {
  for (int64_t k = 0; dac_tick(k) < end; ++k) {
    mixer.printer_dac(0, dac_tick(k), pattern[k % pattern.size()]);
    if (k % 64 == 0) mixer.advance(dac_tick(k));
  }
}

// Frequency of a tone from its rising zero crossings (interpolated).
double tone_hz(const std::vector<int16_t>& s, size_t from, size_t to) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i)
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double at = static_cast<double>(i - 1) + s[i - 1] / static_cast<double>(s[i - 1] - s[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  if (crossings < 2) return 0.0;
  return (crossings - 1) * 48000.0 / (last - first);
}

void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> x = 1;
      for (size_t k = 0; k < len / 2; ++k, x *= w) {
        const auto u = a[i + k], v = a[i + k + len / 2] * x;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Magnitude spectrum (Blackman-Harris window) of 65536 frames from `from`.
std::vector<double> spectrum(const std::vector<int16_t>& s, size_t from) {
  constexpr size_t n = 65536;
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i) {
    const double x = 2 * std::numbers::pi * static_cast<double>(i) / n;
    const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    a[i] = w * s[from + i];
  }
  fft(a);
  std::vector<double> mag(n / 2);
  for (size_t i = 0; i < n / 2; ++i) mag[i] = std::abs(a[i]);
  return mag;
}

// --- where a step lands -----------------------------------------------------------

TEST(AudioSteps, AStepLandsAtItsExactSubFramePosition) {
  // Frame n is at n * 20833.33 ns; the rows put a step on a frame, a third and
  // two thirds past one, and just before the next.
  const Nanos rows[] = {1'000'000, 1'006'944, 1'013'889, 1'020'832, 7'777'777};
  for (Nanos t : rows) {
    SCOPED_TRACE(t);
    VectorSink sink;
    Mixer mixer(sink, {.dc_cutoff_hz = 0});
    mixer.printer_dac(1, t, 0xFF);
    mixer.finish(20'000'000);
    const double step = 127 * Mixer::gain();
    // Centroid of the per-frame differences of a symmetric band-limited step
    // lies half a frame after the step's position.
    double sum = 0, moment = 0;
    for (size_t n = 1; n < sink.data.size(); ++n) {
      const double d = sink.data[n] - sink.data[n - 1];
      sum += d;
      moment += d * static_cast<double>(n);
    }
    const double position = static_cast<double>(t) * 48000 / 1e9;
    EXPECT_NEAR(sum, step, 1.0);
    EXPECT_NEAR(moment / sum, position + 0.5, 0.01);
    // Held levels on both sides, away from the step's ringing.
    const auto at = static_cast<size_t>(position);
    EXPECT_EQ(sink.data[at - 20], 0);
    EXPECT_NEAR(sink.data[at + 20], step, 1.0);
    for (size_t n = at - 3; n <= at + 4; ++n)
      if (std::abs(static_cast<double>(n) - position) > 0.05) {
        EXPECT_EQ(sink.data[n] > step / 2, static_cast<double>(n) > position) << n;
      }
  }
}

// The latest time a host names (a week) is as exact on the 48 kHz grid as
// the first second: a step there gives, frame for frame, what the same step
// at the same sub-frame position gives a second after power-on, and the
// grid's arithmetic holds (under UBSan, with nothing overflowing; at 50
// years it did).
TEST(AudioSteps, AStepAtTheLatestTimeIsAsExactAsAtTheStart) {
  EXPECT_EQ(frames_before(kLatestTime), kLatestTime / 1'000'000'000 * 48'000);
  EXPECT_EQ(frame_time(frames_before(kLatestTime)), kLatestTime);
  const auto around = [](Nanos t) {
    BandLimitedSynth synth(10.0);
    const int64_t first = BandLimitedSynth::first_frame_touched(t);
    synth.rest_to(first - 8);
    synth.add_step(t, 1.0);
    std::vector<double> out;
    synth.render(first + 48, out);
    return out;
  };
  // A whole number of frames apart: the same sub-frame positions.
  const Nanos apart = kLatestTime - kNanosPerSecond;
  for (const Nanos t : {Nanos{1'000'000'000}, Nanos{1'000'006'944}, Nanos{1'000'013'889}, Nanos{1'000'020'832}}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(frame_position(t + apart).frame, frame_position(t).frame + apart / 125'000 * 6);
    EXPECT_EQ(frame_position(t + apart).remainder, frame_position(t).remainder);
    EXPECT_EQ(around(t + apart), around(t));
  }
}

TEST(AudioSteps, SquareWavesHaveNoAliases) {
  // A held square wave has only odd harmonics; any other line in the audible
  // band is a harmonic above 24 kHz folded back (the fault of a naive
  // sample-and-hold, where such lines reach about -40 dB).
  struct Row {
    const char* name;
    double f0;
    void (*play)(Mixer&);
  };
  const Row rows[] = {
      {"D/A 00 00 00 00 FF FF FF FF", kDacTickHz / 8,
       [](Mixer& m) { play_dac_pattern(m, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 2'000'000'000); }},
      {"speaker 3001 Hz", 3001, [](Mixer& m) { m.speaker_tone(0, 3001); }},
      {"speaker 7919 Hz", 7919, [](Mixer& m) { m.speaker_tone(0, 7919); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VectorSink sink;
    Mixer mixer(sink);
    row.play(mixer);
    mixer.finish(2'000'000'000);
    const std::vector<double> mag = spectrum(sink.data, 24000);
    const double bin_hz = 48000.0 / 65536;
    const double peak = *std::max_element(mag.begin(), mag.end());
    double worst = 0, worst_hz = 0;
    for (size_t i = static_cast<size_t>(50 / bin_hz); i < static_cast<size_t>(18000 / bin_hz); ++i) {
      const double hz = static_cast<double>(i) * bin_hz;
      const double harmonic = std::round(hz / row.f0);
      if (static_cast<int64_t>(harmonic) % 2 == 1 && std::abs(hz - harmonic * row.f0) < 8 * bin_hz) continue;
      if (mag[i] > worst) worst = mag[i], worst_hz = hz;
    }
    EXPECT_LT(20 * std::log10(worst / peak), -80.0) << "at " << worst_hz << " Hz";
  }
}

// --- the DC blocker and the headroom ----------------------------------------------

TEST(AudioLevels, ByteEightyIsSilence) {
  VectorSink sink;
  Mixer mixer(sink);
  for (int i = 0; i < 3; ++i) mixer.printer_dac(i, 1'000'000 * (i + 1), 0x80);
  mixer.dsp_speaker(5'000'000, true);
  mixer.dsp_direct(6'000'000, 0x80);
  mixer.speaker_tone(7'000'000, 0);
  mixer.finish(100'000'000);
  ASSERT_EQ(sink.data.size(), 4800u);
  EXPECT_TRUE(std::all_of(sink.data.begin(), sink.data.end(), [](int16_t s) { return s == 0; }));
}

TEST(AudioLevels, ADacLeftAtZeroFadesWithoutAThump) {
  // The show ends with the D/A converter at 00h: the step down is heard once,
  // then the offset drains away smoothly instead of staying or bouncing.
  VectorSink sink;
  Mixer mixer(sink);
  mixer.printer_dac(2, 10'000'000, 0x00);
  mixer.finish(2'000'000'000);
  const double step = 128 * Mixer::gain();
  const size_t after_step = 480 + 32;
  int16_t lowest = 0;
  for (size_t n = 0; n < sink.data.size(); ++n) {
    lowest = std::min(lowest, sink.data[n]);
    if (n > after_step) {
      EXPECT_LE(sink.data[n], 0) << n;
      EXPECT_GE(sink.data[n], sink.data[n - 1]) << n;  // only ever back towards 0
    }
  }
  EXPECT_GT(lowest, -1.1 * step);
  EXPECT_LT(lowest, -0.9 * step);
  EXPECT_GE(sink.data.back(), -1);  // gone after two seconds
}

TEST(AudioLevels, AllSourcesAtFullSwingNeverClip) {
  // The worst case for a DC blocker: everything held at the bottom long enough
  // to settle, then everything at the top at once; then square waves on every
  // source together.
  VectorSink sink;
  Mixer mixer(sink);
  mixer.dsp_speaker(0, true);
  for (int i = 0; i < 3; ++i) mixer.printer_dac(i, 0, 0x00);
  mixer.dsp_direct(0, 0x00);
  mixer.speaker_tone(0, 20);  // a 20 Hz square: held for 25 ms each way
  const Nanos jump = 1'000'000'000;  // an upward edge of the speaker's tone, and everything else with it
  for (int i = 0; i < 3; ++i) mixer.printer_dac(i, jump, 0xFF);
  mixer.dsp_direct(jump, 0xFF);
  mixer.speaker_tone(2'000'000'000, 1334);
  for (int64_t k = 0; k < 8000; ++k) {
    const Nanos t = 2'000'000'000 + dac_tick(k);
    const uint8_t v = (k / 3) % 2 ? 0xFF : 0x00;
    for (int i = 0; i < 3; ++i) mixer.printer_dac(i, t, v);
    mixer.dsp_direct(t, v);
    mixer.advance(t);
  }
  mixer.finish(3'500'000'000);
  int peak = 0;
  for (int16_t s : sink.data) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_EQ(mixer.clipped_frames(), 0);
  EXPECT_LT(peak, 32767);
  EXPECT_GT(peak, 16384) << "the headroom wastes more than half the range";
}

TEST(AudioLevels, OneSourceIsLinearAndLoudSumsBendBelowFullScale) {
  // One DAC's widest swing comes out at the linear limit: full loudness.
  EXPECT_NEAR(255 * Mixer::gain() * pc::audio::StepKernel::get().overshoot_bound, Mixer::kLinearLimit, 1e-6);
  double before = 0;
  for (double v : {0.0, 1000.0, Mixer::kLinearLimit, Mixer::kLinearLimit + 1, 40'000.0, 80'000.0, 1e6, 1e9}) {
    const double out = Mixer::limit(v);
    EXPECT_EQ(Mixer::limit(-v), -out) << v;
    if (v <= Mixer::kLinearLimit) {
      EXPECT_EQ(out, v) << v;
    }
    EXPECT_LE(out, Mixer::kOutputLimit) << v;  // below the 16-bit limit of 32767
    EXPECT_GE(out, before) << v;  // never folds back
    before = out;
  }
}

// --- the PC speaker ----------------------------------------------------------------

TEST(AudioSpeaker, PlaysTheRequestedFrequencyOrSilence) {
  struct Row {
    uint32_t hz;
    bool heard;
  };
  const Row rows[] = {{0, false},   {19, false},    {20, true},     {440, true},    {1000, true},
                      {4000, true}, {18000, true},  {20001, false}, {1193182, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.hz);
    VectorSink sink;
    Mixer mixer(sink);
    mixer.speaker_tone(0, 1000);  // something sounding before the change
    mixer.speaker_tone(100'000'000, row.hz);
    mixer.finish(2'100'000'000);
    if (row.heard) {
      EXPECT_NEAR(tone_hz(sink.data, 4800 + 4800, sink.data.size()), row.hz, row.hz * 1e-4);
    } else {
      int tail = 0;
      for (size_t n = 48000; n < sink.data.size(); ++n) tail = std::max(tail, std::abs(int{sink.data[n]}));
      EXPECT_LE(tail, 1);
    }
  }
}

// --- the voice driver's output ------------------------------------------------------

TEST(AudioVoice, AnEndlessRepeatKeepsPlayingAndAnEmptyOneEnds) {
  // Repeat block with count FFFFh around one sound data block, then the end
  // of the repeat and the terminator.
  auto chain = [](size_t frames) {
    std::vector<uint8_t> c = {format::kRepeat, 2, 0, 0, 0xFF, 0xFF};
    c.insert(c.end(), {format::kSoundData, static_cast<uint8_t>(frames + 2), 0, 0, 131, 0});
    for (size_t i = 0; i < frames; ++i) c.push_back(i % 8 < 4 ? 0x00 : 0xFF);  // 1 kHz at 8 kHz
    c.insert(c.end(), {format::kEndRepeat, 0, 0, 0, format::kTerminator});
    return c;
  };
  for (size_t frames : {size_t{16}, size_t{0}}) {
    SCOPED_TRACE(frames);
    const std::vector<uint8_t> c = chain(frames);
    const format::VoiceWalk walk = format::walk_voice_chain(c.data(), c.size());
    ASSERT_EQ(walk.end, format::VoiceWalk::EndlessRepeat);
    VectorSink sink;
    Mixer mixer(sink);
    mixer.dsp_speaker(0, true);
    mixer.voice_start(1'000'000, c, walk);
    mixer.finish(2'000'000'000);
    if (frames) {
      EXPECT_NEAR(tone_hz(sink.data, 48000, sink.data.size()), 1000.0, 0.1);
    } else {
      EXPECT_TRUE(std::all_of(sink.data.begin(), sink.data.end(), [](int16_t v) { return v == 0; }));
    }
  }
}

// --- silence --------------------------------------------------------------------------

// A host may stop rendering while the mixer is silent: then every frame to
// come is 0 until the PC calls again, which the rows check by rendering on.
TEST(AudioSilence, TheMixerIsSilentOnlyWhenNothingMoreWillSound) {
  const std::vector<uint8_t> tone = [] {
    std::vector<uint8_t> c = {format::kRepeat, 2, 0, 0, 0xFF, 0xFF, format::kSoundData, 18, 0, 0, 131, 0};
    for (int i = 0; i < 16; ++i) c.push_back(i % 8 < 4 ? 0x00 : 0xFF);
    c.insert(c.end(), {format::kEndRepeat, 0, 0, 0, format::kTerminator});
    return c;
  }();
  const format::VoiceWalk walk = format::walk_voice_chain(tone.data(), tone.size());
  constexpr Nanos kMs = 1'000'000;
  struct Row {
    const char* name;
    std::function<void(Mixer&)> play;
    Nanos until;
    bool silent;
  };
  const Row kRows[] = {
      {"nothing played", [](Mixer&) {}, 100 * kMs, true},
      {"a DAC byte just written", [](Mixer& m) { m.printer_dac(0, 0, 0xFF); }, 1 * kMs, false},
      {"a DAC byte held until it died away", [](Mixer& m) { m.printer_dac(0, 0, 0xFF); }, 3000 * kMs, true},
      {"a click still ringing", [](Mixer& m) {
         m.printer_dac(1, 0, 0xFF);
         m.printer_dac(1, kMs, 0x80);
       }, 10 * kMs, false},
      {"a speaker tone", [](Mixer& m) { m.speaker_tone(0, 440); }, 3000 * kMs, false},
      {"a speaker tone switched off", [](Mixer& m) {
         m.speaker_tone(0, 440);
         m.speaker_tone(kMs, 0);
       }, 3000 * kMs, true},
      {"a voice playing", [&](Mixer& m) {
         m.dsp_speaker(0, true);
         m.voice_start(0, tone, walk);
       }, 3000 * kMs, false},
      {"a voice paused", [&](Mixer& m) {
         m.dsp_speaker(0, true);
         m.voice_start(0, tone, walk);
         m.voice_pause(10 * kMs);
       }, 3000 * kMs, true},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    VectorSink sink;
    Mixer mixer(sink);
    r.play(mixer);
    mixer.advance(r.until);
    EXPECT_EQ(mixer.silent(), r.silent);
    if (!r.silent) continue;
    const size_t before = sink.data.size();
    mixer.advance(r.until + 1000 * kMs);
    ASSERT_GT(sink.data.size(), before);
    EXPECT_TRUE(std::all_of(sink.data.begin() + static_cast<std::ptrdiff_t>(before), sink.data.end(),
                            [](int16_t v) { return v == 0; }));
  }
}

// --- the WAV file ------------------------------------------------------------------

TEST(AudioWav, WritesMono48kHz16BitThatOtherReadersAccept) {
  const test_support::ScratchDir dir("kelvra_audio");
  const auto path = dir / "tone.wav";
  std::vector<int16_t> frames;
  for (int i = 0; i < 12345; ++i) frames.push_back(static_cast<int16_t>(i * 37 - 30000));
  {
    media::WavFile wav;
    std::string error;
    ASSERT_TRUE(wav.open(path.string(), error)) << error;
    wav.frames(frames.data(), 1000);
    wav.frames(frames.data() + 1000, frames.size() - 1000);
    ASSERT_TRUE(wav.close(error)) << error;
  }
  SF_INFO info{};
  SNDFILE* f = sf_open(path.string().c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(info.frames, static_cast<sf_count_t>(frames.size()));
  std::vector<int16_t> back(frames.size());
  EXPECT_EQ(sf_read_short(f, back.data(), static_cast<sf_count_t>(back.size())), info.frames);
  sf_close(f);
  std::filesystem::remove(path);
  EXPECT_EQ(back, frames);
}

}  // namespace
