// What sound costs, and how exact its pitch is.
//
//   DacPathShow/0, /1     the D/A path's timer service on the emulated PC for
//                         10 s of show, without and with the mixer attached;
//                         core_percent is the share of one core per second of
//                         show, so /1 minus /0 is what the sound adds.
//   MixerDacStream        the mixer alone on the same 8007.93 bytes/s.
//   DacToneOnWav          00 00 00 00 FF FF FF FF over and over on the D/A
//                         path, written to a WAV, read back and measured:
//                         measured_hz against 8007.93 / 8 = 1000.99 Hz.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "media/wav_file.h"
#include "pc/audio/mixer.h"
#include "pc/host_view.h"
#include "pc/program_view.h"

namespace {

constexpr pc::Nanos kShow = 10 * pc::kNanosPerSecond;
constexpr double kShowSeconds = 10.0;

struct Discard : pc::audio::FrameSink {
  int64_t frames_seen = 0;
  void frames(const int16_t*, size_t n) override { frames_seen += static_cast<int64_t>(n); }
};

struct ToWav : pc::audio::FrameSink {
  media::WavFile& wav;
  explicit ToWav(media::WavFile& file) : wav(file) {}
  void frames(const int16_t* data, size_t n) override { wav.frames(data, n); }
};

// Sample bytes that change at every tick, as speech and music mostly do.
std::vector<uint8_t> busy_sample() {
  std::vector<uint8_t> s(4000);
  uint32_t x = 12345;
  for (auto& b : s) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return s;
}

// Wall time per second of show, as a percentage of one core.
void report_core_percent(benchmark::State& state, std::chrono::steady_clock::duration spent) {
  const double seconds = std::chrono::duration<double>(spent).count() / static_cast<double>(state.iterations());
  state.counters["core_percent"] = seconds / kShowSeconds * 100.0;
}

const std::vector<uint8_t>* g_sample = nullptr;
size_t g_pos = 0;
void dac_isr() {
  pc::out(0x278, (*g_sample)[g_pos]);
  if (++g_pos == g_sample->size()) g_pos = 0;
  pc::out(0x20, 0x20);
}

// The D/A path's tick service for the length of the show, as a program.
void dac_path_main() {
  g_pos = 0;
  pc::dos_set_vector(0x08, pc::native_handler(&dac_isr));
  pc::out(0x40, 149);
  pc::out(0x40, 0);
  pc::out(0x43, 0);
  pc::wait_ms(static_cast<uint16_t>(kShow / 1'000'000));
}
void nothing() {}
constexpr pc::Program kDacPath{&nothing, &dac_path_main, &nothing};

void DacPathShow(benchmark::State& state) {
  const std::vector<uint8_t> sample = busy_sample();
  g_sample = &sample;
  std::chrono::steady_clock::duration spent{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pc::VirtualClock clock;
    Discard sink;
    pc::audio::Mixer mixer(sink);
    pc::Hooks hooks;
    if (state.range(0)) hooks.audio = &mixer;
    pc::Pc m(pc::MachineConfig{}, clock, hooks);
    m.run(kDacPath);
    mixer.finish(kShow);
    benchmark::DoNotOptimize(sink.frames_seen);
    spent += std::chrono::steady_clock::now() - start;
  }
  report_core_percent(state, spent);
}
BENCHMARK(DacPathShow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void MixerDacStream(benchmark::State& state) {
  const std::vector<uint8_t> sample = busy_sample();
  std::chrono::steady_clock::duration spent{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Discard sink;
    pc::audio::Mixer mixer(sink);
    for (int64_t k = 0;; ++k) {
      const pc::Nanos t = pc::pit_clocks_to_ns(k * 149);
      if (t >= kShow) break;
      mixer.printer_dac(0, t, sample[static_cast<size_t>(k) % sample.size()]);
      mixer.advance(t);
    }
    mixer.finish(kShow);
    benchmark::DoNotOptimize(sink.frames_seen);
    spent += std::chrono::steady_clock::now() - start;
  }
  report_core_percent(state, spent);
}
BENCHMARK(MixerDacStream)->Unit(benchmark::kMillisecond);

void DacToneOnWav(benchmark::State& state) {
  const std::vector<uint8_t> square = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  g_sample = &square;
  const auto path = std::filesystem::temp_directory_path() / "kelvra_audio_bench_tone.wav";
  double hz = 0;
  for (auto _ : state) {
    {
      media::WavFile wav;
      std::string error;
      if (!wav.open(path.string(), error)) {
        state.SkipWithError(error.c_str());
        return;
      }
      pc::VirtualClock clock;
      ToWav to_wav(wav);
      pc::audio::Mixer mixer(to_wav);
      pc::Hooks hooks;
      hooks.audio = &mixer;
      pc::Pc m(pc::MachineConfig{}, clock, hooks);
      m.run(kDacPath);
      mixer.finish(kShow);
      wav.close(error);
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(path.string().c_str(), SFM_READ, &info);
    std::vector<int16_t> s(static_cast<size_t>(info.frames));
    sf_read_short(f, s.data(), info.frames);
    sf_close(f);
    // Rising zero crossings after the first second, interpolated.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 48000; i < s.size(); ++i)
      if (s[i - 1] < 0 && s[i] >= 0) {
        const double at = static_cast<double>(i - 1) + s[i - 1] / static_cast<double>(s[i - 1] - s[i]);
        if (first < 0) first = at;
        last = at;
        ++crossings;
      }
    hz = (crossings - 1) * 48000.0 / (last - first);
  }
  std::filesystem::remove(path);
  const double expected = 1193182.0 / 149 / 8;
  state.counters["measured_hz"] = hz;
  state.counters["expected_hz"] = expected;
  state.counters["error_ppm"] = (hz - expected) / expected * 1e6;
}
BENCHMARK(DacToneOnWav)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
