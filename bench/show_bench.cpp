// Whole shows on the virtual clock: how much CPU a ten-minute show costs when
// time jumps from event to event.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "format/picture_file.h"
#include "format/show_files.h"
#include "hosts/headless/run.h"
#include "hosts/keys/key_script.h"
#include "pc/host_view.h"
#include "pc/program.h"
#include "show/show.h"
#include "pc/voice/voice_driver_image.h"
#include "show/show.h"

namespace {

namespace fs = std::filesystem;

// Builds the files a show reads in a folder named by process id, so benches running side by side
// stay apart. The caller removes it; a later call in the same process gets the same path and fills
// it again.
fs::path make_show_folder() {
  const fs::path dir = fs::temp_directory_path() / ("kelvra_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  write(format::document_file_name, {'d'});
  std::vector<uint8_t> picture(format::palette_bytes, 0);
  // Palette values wrap at 64 to stay within the DAC's 6 bits, 0 to 63.
  for (int i = 0; i < format::palette_bytes; ++i) picture[i] = static_cast<uint8_t>(i % 64);
  // PackBits repeats the next byte 257 - 193 = 64 times, so the width has to be a multiple of 64:
  // 320 pixels take five runs, ten bytes a row.
  for (int row = 0; row < format::screen_height; ++row)
    for (int x = 0; x < format::screen_width; x += 64) {
      picture.push_back(193);  // a run of 64 pixels
      picture.push_back(static_cast<uint8_t>(x / 64 + row));
    }
  for (const char* name : format::picture_file_names) write(name, picture);
  std::vector<uint8_t> sample = {'C', 'r', 'e', 'a', 't', 'i', 'v', 'e', ' ', 'V', 'o', 'i', 'c', 'e', ' ',
                                 'F', 'i', 'l', 'e', 0x1A, 26, 0, 0x0A, 0x01, 0x29, 0x11};
  const uint32_t n = format::dac_rate_hz;  // one second on the D/A path
  // The block length counts the rate and codec bytes too, hence n + 2. It is stored low byte first
  // with its third byte fixed at 0, so n + 2 must stay below 65536. Rate byte 131 means 1000000 /
  // (256 - 131) = 8000 Hz.
  for (uint8_t b : {uint8_t{1}, uint8_t((n + 2) & 0xFF), uint8_t((n + 2) >> 8), uint8_t{0}, uint8_t{131}, uint8_t{0}})
    sample.push_back(b);
  // Four bytes of 128, then four of 228: a square wave at an eighth of the sample rate.
  for (uint32_t i = 0; i < n; ++i) sample.push_back(static_cast<uint8_t>(128 + 100 * ((i / 4) % 2)));
  sample.push_back(0);
  for (const char* name : format::sample_file_names) write(name, sample);
  write(format::voice_driver_file_name, pc::voice::make_voice_driver_image());
  return dir;
}

// The folder and the keys are prepared before the loop, so their cost stays out of the timing.
void run_script(benchmark::State& state, const std::string& script) {
  const fs::path dir = make_show_folder();
  std::vector<pc::ScriptedKey> keys;
  std::string error;
  keys::parse_key_script(script, keys, error);
  for (auto _ : state) {
    pc::MachineConfig config;
    config.dir = dir.string();
    // A new clock and machine per iteration start each show from time zero.
    pc::VirtualClock clock;
    pc::Pc m(config, clock);
    m.schedule_keys(keys, 0, headless::kScriptRanOut);
    const pc::RunOutcome outcome = m.run(show::program());
    benchmark::DoNotOptimize(outcome.status);
    // Virtual time, to set against the measured CPU time.
    state.counters["show_seconds"] = static_cast<double>(m.now()) / 1e9;
  }
  fs::remove_all(dir);
}

// Each delay counts from the key before: 12 and 600 give 50 spaces, the last at 600 s, and esc at
// 601 s.
std::string picture_every(int seconds, int total, const char* menu_key) {
  std::string s = menu_key;
  for (int t = 0; t < total; t += seconds) s += " +" + std::to_string(seconds) + "s space";
  return s + " +1s esc";
}

void BM_TenMinutesOnePicture_Silent(benchmark::State& s) { run_script(s, "5 +600s esc"); }
void BM_TenMinutesOnePicture_DacPath(benchmark::State& s) { run_script(s, "3 +600s esc"); }
void BM_TenMinutesOnePicture_SoundCard(benchmark::State& s) { run_script(s, "1 +600s esc"); }
void BM_TenMinutesFiftyPictures_DacPath(benchmark::State& s) { run_script(s, picture_every(12, 600, "3")); }

}  // namespace

BENCHMARK(BM_TenMinutesOnePicture_Silent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenMinutesOnePicture_DacPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenMinutesOnePicture_SoundCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenMinutesFiftyPictures_DacPath)->Unit(benchmark::kMillisecond);
