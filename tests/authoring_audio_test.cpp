// Sounds made into the show's samples: their level, the low-pass before the
// rate change, and the dither.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "authoring/audio.h"
#include "authoring/demo_show.h"
#include "authoring/sound_measure.h"
#include "format/show_files.h"

namespace {

namespace fs = std::filesystem;
using authoring::Level;

std::vector<float> tone(float amplitude, size_t n = 8000) {
  std::vector<float> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = amplitude * static_cast<float>(std::sin(2 * 3.14159265358979 * 440 * i / 8000.0));
  return s;
}

TEST(SampleLevel, PeakAndGainAsAsked) {
  struct Row {
    const char* name;
    float amplitude;  // of the input tone
    Level level;
    double peak_dbfs;  // of the output
    size_t clipped;
  };
  const double quiet = 20 * std::log10(0.05);
  const std::vector<Row> table = {
      {"a quiet sound comes up to -1 dBFS", 0.05f, {}, -1.0, 0},
      {"a loud one comes down", 1.0f, {}, -1.0, 0},
      {"another peak", 0.05f, {true, -6.0, 0.0}, -6.0, 0},
      {"gain after the normalisation", 0.05f, {true, -6.0, 3.0}, -3.0, 0},
      {"no normalisation keeps the level", 0.05f, {false, -1.0, 0.0}, quiet, 0},
      {"no normalisation, with gain", 0.05f, {false, -1.0, -6.0}, quiet - 6.0, 0},
      {"gain past full scale clips", 0.5f, {true, -1.0, 6.0}, 0.0, 1400},
  };
  for (const Row& r : table) {
    SCOPED_TRACE(r.name);
    double gain_db = 0;
    size_t clipped = 0;
    const auto out = authoring::set_level(tone(r.amplitude), r.level, gain_db, clipped);
    EXPECT_NEAR(authoring::peak_dbfs(out), r.peak_dbfs, 0.01);
    if (r.clipped) {
      EXPECT_GT(clipped, r.clipped);
    } else {
      EXPECT_EQ(clipped, 0u);
    }
  }
}

TEST(SampleLevel, SilenceStaysSilent) {
  double gain_db = 1;
  size_t clipped = 1;
  const auto out = authoring::set_level(std::vector<float>(100, 0.0f), Level{}, gain_db, clipped);
  EXPECT_EQ(gain_db, 0.0);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  for (uint8_t b : authoring::to_unsigned8(out, 1, authoring::Dither::None)) ASSERT_EQ(b, 128);
}

TEST(SampleLevel, FullScaleIs128StepsEitherSide) {
  const std::vector<float> s = {0.0f, 1.0f, -1.0f, 0.5f, -0.5f};
  const auto b = authoring::to_unsigned8(s, 1, authoring::Dither::None);
  EXPECT_EQ(b, (std::vector<uint8_t>{128, 255, 0, 192, 64}));
  EXPECT_NEAR(authoring::peak_dbfs(std::vector<uint8_t>{128, 192}), -6.02, 0.01);
}

TEST(SampleLevel, DemoSamplesPeakJustUnderFullScale) {
  for (const auto& f : authoring::make_demo_show()) {
    if (f.name != format::sample_file_names[0] && f.name != format::sample_file_names[1] &&
        f.name != format::sample_file_names[2])
      continue;
    SCOPED_TRACE(f.name);
    // The samples lie between the 32-byte headers and the terminator.
    const std::span<const uint8_t> samples(f.bytes.data() + 32, f.bytes.size() - 33);
    const double peak = authoring::peak_dbfs(samples);
    EXPECT_GE(peak, -1.5);
    EXPECT_LE(peak, -0.5);
  }
}

// The total error of the dither (output minus input) in the lowest and the
// highest quarter of the band.
std::pair<double, double> error_low_high(authoring::Dither d) {
  const auto in = tone(0.3f, 16384);
  const auto b = authoring::to_unsigned8(in, 7, d);
  std::vector<double> e(in.size());
  for (size_t i = 0; i < in.size(); ++i) e[i] = (b[i] - 128) - in[i] * 128.0;
  // A running mean of 16 and a first difference split the error into its low
  // and high parts well enough to compare two kinds of dither.
  double low = 0, high = 0;
  for (size_t i = 16; i < e.size(); ++i) {
    double mean = 0;
    for (size_t j = i - 16; j < i; ++j) mean += e[j] / 16;
    low += mean * mean;
    high += (e[i] - e[i - 1]) * (e[i] - e[i - 1]);
  }
  return {low, high};
}

TEST(SampleDither, ShapedDitherMovesTheNoiseUp) {
  const auto [flat_low, flat_high] = error_low_high(authoring::Dither::Triangular);
  const auto [shaped_low, shaped_high] = error_low_high(authoring::Dither::Shaped);
  EXPECT_LT(shaped_low, flat_low / 4);
  EXPECT_GT(shaped_high, flat_high);
}

TEST(SampleRate, NothingAboveTheNewHalfRateFoldsBack) {
  // A sweep through the whole band of a 44.1 kHz file, packed to 8 kHz: what
  // was above 4 kHz must come out at least 40 dB under the passband, measured
  // on the 8-bit bytes, dither and all.
  constexpr double kFrom = 50, kTo = 20000, kSeconds = 10;
  const auto sweep = authoring::sine_sweep(44100, kFrom, kTo, kSeconds, 0.5f);
  std::vector<int16_t> pcm(sweep.size());
  for (size_t i = 0; i < sweep.size(); ++i) pcm[i] = static_cast<int16_t>(std::lround(sweep[i] * 32767));
  const fs::path wav = fs::temp_directory_path() / ("kelvra_sweep_" + std::to_string(::getpid()) + ".wav");
  std::string err;
  ASSERT_TRUE(authoring::write_wav16(wav, pcm, 1, 44100, err)) << err;
  const auto mono = authoring::load_mono(wav, 8000, err);
  fs::remove(wav);
  ASSERT_TRUE(mono) << err;
  double gain_db = 0;
  size_t clipped = 0;
  const auto bytes = authoring::to_unsigned8(authoring::set_level(*mono, Level{}, gain_db, clipped));
  std::vector<float> played(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) played[i] = (bytes[i] - 128) / 128.0f;
  const auto r = authoring::measure_fold_back(played, 8000, kFrom, kTo, kSeconds);
  EXPECT_GE(r.rejection_db(), 40.0) << "passband " << r.passband_db << " dB, folded " << r.folded_db << " dB";
}

TEST(SampleRate, TheLowPassKeepsTheBandAndStopsAtTheHalfRate) {
  struct Row {
    double hz;
    double min_gain_db, max_gain_db;
  };
  const std::vector<Row> table = {
      {1000, -0.1, 0.1},   // the band is kept flat
      {3300, -0.1, 0.1},   // up to 85% of the new half rate
      {4000, -200, -70},   // the half rate itself is gone
      {6000, -200, -70},   // and everything above it
  };
  for (const Row& r : table) {
    SCOPED_TRACE(r.hz);
    std::vector<float> in(48000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(2 * 3.14159265358979 * r.hz * i / 48000.0));
    const auto out = authoring::fold_back_low_pass(in, 48000, 8000);
    // Away from the ends, where the filter sees the whole tone.
    const std::span<const float> middle(out.data() + 4000, out.size() - 8000);
    const double gain_db = authoring::peak_dbfs(middle);
    EXPECT_GE(gain_db, r.min_gain_db);
    EXPECT_LE(gain_db, r.max_gain_db);
  }
}

}  // namespace
