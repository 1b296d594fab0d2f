// The sound of a whole headless run: `kelvra-tool run --wav` on a show whose
// three samples are tones of different pitch, so that the order in which the
// show plays them can be heard in the file.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

// A black picture: a palette of zeros and 500 runs of 128 pixels of colour 0.
std::vector<uint8_t> black_picture() {
  std::vector<uint8_t> b(768, 0);
  for (int i = 0; i < 500; ++i) b.insert(b.end(), {129, 0});
  return b;
}

// A voice file of one 8-bit sound data block: `periods` periods of a square
// wave `period` bytes long (half 00h, half FFh).
std::vector<uint8_t> square_sample(size_t period, size_t periods) {
  const std::string id = "Creative Voice File\x1A";
  std::vector<uint8_t> b(id.begin(), id.end());
  const uint16_t version = 0x010A;
  const uint16_t check = static_cast<uint16_t>(~version + 0x1234);  // 16-bit wrap intended
  for (uint16_t w : {uint16_t{26}, version, check}) b.insert(b.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
  const size_t n = period * periods;
  b.insert(b.end(), {1, static_cast<uint8_t>(n + 2), static_cast<uint8_t>((n + 2) >> 8), static_cast<uint8_t>((n + 2) >> 16)});
  b.insert(b.end(), {131, 0});
  for (size_t i = 0; i < n; ++i) b.push_back(i % period < period / 2 ? 0x00 : 0xFF);
  b.push_back(0);
  return b;
}

// Power of `hz` in frames [from, to) (Goertzel).
double power_at(const std::vector<int16_t>& s, size_t from, size_t to, double hz) {
  const double k = 2 * std::cos(2 * std::numbers::pi * hz / 48000);
  double a = 0, b = 0;
  for (size_t i = from; i < to; ++i) {
    const double c = s[i] + k * a - b;
    b = a;
    a = c;
  }
  return a * a + b * b - k * a * b;
}

TEST(AudioRun, TheWavHoldsTheSamplesInTheShowsOrder) {
  const test_support::ScratchDir scratch("kelvra_audio_run");
  const fs::path& dir = scratch.path();
  for (int i = 0; i < 8; ++i) write_file(dir / ("kelvra.00" + std::to_string(i)), black_picture());
  // 4000 bytes each, half a second at the D/A path's 8007.93 ticks per second.
  const size_t periods[] = {8, 4, 16};
  write_file(dir / "kelvra.008", square_sample(periods[0], 4000 / periods[0]));
  write_file(dir / "kelvra.009", square_sample(periods[1], 4000 / periods[1]));
  write_file(dir / "kelvra.00a", square_sample(periods[2], 4000 / periods[2]));
  write_file(dir / "kelvra.doc", {'d', 'o', 'c'});

  const fs::path wav = dir / "show.wav";
  // D/A converter at 278h. The Escape comes well after the space has been
  // read, so that the show does not drain it with the keys behind the space.
  const std::string command = std::string(KELVRA_TOOL_PATH) + " run --dir " + dir.string() +
                              " --keys '2 +3s space +14s esc' --wav " + wav.string() + " > " +
                              (dir / "console.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  SF_INFO info{};
  SNDFILE* f = sf_open(wav.string().c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  std::vector<int16_t> s(static_cast<size_t>(info.frames));
  sf_read_short(f, s.data(), info.frames);
  sf_close(f);

  // The first byte of sample 0 (00h) starts the sound.
  size_t onset = 0;
  while (onset < s.size() && std::abs(int{s[onset]}) < 1000) ++onset;
  const double tick_hz = 1193182.0 / 149;
  const double stretch = 4000 / tick_hz * 48000;  // frames per sample played
  const int expected[] = {0, 0, 0, 1, 1, 0, 0, 0, 2, 2, 0, 0};
  ASSERT_GT(s.size(), onset + static_cast<size_t>(12 * stretch)) << "the run is too short to hear the order";
  std::vector<int> heard;
  for (int i = 0; i < 12; ++i) {
    const auto from = onset + static_cast<size_t>((i + 0.1) * stretch);
    const auto to = onset + static_cast<size_t>((i + 0.9) * stretch);
    int best = 0;
    double best_power = 0;
    for (int k = 0; k < 3; ++k) {
      const double p = power_at(s, from, to, tick_hz / static_cast<double>(periods[k]));
      if (p > best_power) best = k, best_power = p;
    }
    heard.push_back(best);
  }
  EXPECT_EQ(heard, std::vector<int>(std::begin(expected), std::end(expected)));
  int peak = 0;
  for (int16_t v : s) peak = std::max(peak, std::abs(int{v}));
  EXPECT_LT(peak, 32767);
  fs::remove_all(dir);
}

}  // namespace
