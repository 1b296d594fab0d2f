// Where a recording's time goes before the encoder, on the demo show's
// photographs (every colour of the palette changing through the fades): the
// whole 8-picture show (75 s) emulated with its sound mix, then with every
// frame rendered, then rendered and scaled to the recording's size; the
// sharp scaling of one frame at the sizes a recording uses; and the GIF,
// made here whole, with its size.
// bench/record_bench.sh measures the whole recording with ffmpeg.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "authoring/demo_show.h"
#include "hosts/keys/key_script.h"
#include "media/scale.h"
#include "pc/display.h"
#include "recording/capture.h"
#include "recording/gif_output.h"
#include "show/show.h"

namespace {

namespace fs = std::filesystem;

// The D/A converter at 278h, then each of the eight pictures from the end of
// its fade-in to a key, and ESC after the eighth: 75.06 s of show, 5261 frames.
const char kEightPictures[] =
    "2 +7s space +9.2s space +9.2s space +9.2s space +9.2s space +9.2s space +9.2s space +9.2s esc";

const fs::path& demo_show() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("kelvra_record_bench_" + std::to_string(::getpid()));
    fs::create_directories(d);
    for (const auto& f : authoring::make_demo_show())
      std::ofstream(d / f.name, std::ios::binary)
          .write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("kelvra_record_bench_" + std::to_string(::getpid()))); });
    return d;
  }();
  return dir;
}

headless::RunOptions eight_pictures() {
  headless::RunOptions o;
  o.machine.dir = demo_show().string();
  std::string error;
  keys::parse_key_script(kEightPictures, o.keys, error, &o.script_end);
  return o;
}

class NullSink final : public pc::audio::FrameSink {
 public:
  void frames(const int16_t*, size_t count) override { frames_ += static_cast<int64_t>(count); }
  int64_t frames_ = 0;
};

class NullOutput final : public recording::Output {
 public:
  bool frame(const uint8_t* rgb) override {
    benchmark::DoNotOptimize(rgb[0]);
    return true;
  }
  bool sound(const int16_t*, size_t) override { return true; }
  bool finish() override { return true; }
  std::string error() const override { return ""; }
};

void report(benchmark::State& state, int64_t frames, double show_s = 75.06) {
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["show_s"] = show_s;
  state.counters["x_real_time"] = benchmark::Counter(show_s * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

void BM_EightPictures_EmulationAndSound(benchmark::State& state) {
  const headless::RunOptions options = eight_pictures();
  int64_t frames = 0;
  for (auto _ : state) {
    NullSink sink;
    headless::RunOutput out;
    out.sound = &sink;
    out.frame = [&](pc::Pc&, const pc::DisplaySnapshot& s) { benchmark::DoNotOptimize(s.frame); ++frames; };
    headless::run_headless(show::program(), options, out);
  }
  report(state, frames / static_cast<int64_t>(state.iterations()));
}

void BM_EightPictures_PlusRender(benchmark::State& state) {
  const headless::RunOptions options = eight_pictures();
  int64_t frames = 0;
  for (auto _ : state) {
    NullSink sink;
    headless::RunOutput out;
    out.sound = &sink;
    out.frame = [&](pc::Pc&, const pc::DisplaySnapshot& s) {
      benchmark::DoNotOptimize(pc::render_display(s).rgb.data());
      ++frames;
    };
    headless::run_headless(show::program(), options, out);
  }
  report(state, frames / static_cast<int64_t>(state.iterations()));
}

// The recorder itself, frames handed to an output that drops them.
void BM_EightPictures_PlusRenderAndScale(benchmark::State& state) {
  recording::CaptureSettings settings;
  settings.run = eight_pictures();
  const recording::Size size = recording::canvas_size(recording::Framing::Aspect4x3, static_cast<int>(state.range(0)), true);
  int64_t frames = 0;
  for (auto _ : state) {
    NullOutput out;
    frames = recording::capture(show::program(), settings, &out, size, [](const std::string&) {}, {}).frames;
  }
  report(state, frames);
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height));
}

// The GIF of the whole show: 720x400, as its menu is on the text screen
// (the pictures doubled beside it), or from the first picture on (2 s),
// 320x200; at the GIF's own rate (every eighth frame of the VGA, 8.76 a
// second) or at 50, the most a browser plays. Every frame exact, stills
// held.
void BM_EightPictures_Gif(benchmark::State& state) {
  const bool from_first_picture = state.range(0) != 0;
  const recording::Rate rate = state.range(1) == 0 ? recording::kGifRate : recording::Rate{state.range(1), 1};
  char fps[16];
  std::snprintf(fps, sizeof fps, "%.2f", static_cast<double>(rate.num) / static_cast<double>(rate.den));
  recording::CaptureSettings settings;
  settings.run = eight_pictures();
  settings.framing = recording::Framing::Native;
  settings.fps = rate;
  settings.from = from_first_picture ? 2 * pc::kNanosPerSecond : 0;
  const recording::Size size = recording::canvas_size(recording::Framing::Native, 1, !from_first_picture);
  const fs::path path = fs::temp_directory_path() / ("kelvra_record_bench_" + std::to_string(::getpid()) + ".gif");
  int64_t frames = 0, stored = 0;
  for (auto _ : state) {
    std::ofstream(path).close();
    recording::GifOutput out;
    std::string error;
    if (!out.start(path.string(), path.string(), size, rate, error)) state.SkipWithError(error.c_str());
    frames = recording::capture(show::program(), settings, &out, size, [](const std::string&) {}, {}).frames;
    if (!out.finish()) state.SkipWithError(out.error().c_str());
    stored = out.frames_stored();
  }
  report(state, frames, from_first_picture ? 73.06 : 75.06);
  state.counters["stored"] = static_cast<double>(stored);
  state.counters["MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height) + " at " + fps + " fps");
  fs::remove(path);
}

void BM_SharpScale(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  const int width = static_cast<int>(state.range(1)), height = width * 3 / 4;
  media::RgbImage screen;
  if (text) {
    screen.width = 720, screen.height = 400;
    screen.rgb.resize(720 * 400 * 3);
    for (size_t i = 0; i < screen.rgb.size(); ++i) screen.rgb[i] = static_cast<uint8_t>((i * 7919) >> 5);
  } else {
    const authoring::RgbImage picture = authoring::demo_picture(1);
    screen.width = picture.width, screen.height = picture.height, screen.rgb = picture.rgb;
  }
  media::RgbSharpScaler scaler(screen.width, screen.height, width, height);
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
  for (auto _ : state) {
    scaler.scale(screen.rgb.data(), out.data(), static_cast<size_t>(width) * 3);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(std::string(text ? "720x400" : "320x200") + " -> " + std::to_string(width) + "x" +
                 std::to_string(height));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

}  // namespace

BENCHMARK(BM_EightPictures_EmulationAndSound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EightPictures_PlusRender)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EightPictures_PlusRenderAndScale)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EightPictures_Gif)
    ->Args({0, 0})  // the GIF's own rate
    ->Args({1, 0})
    ->Args({0, 50})
    ->Args({1, 50})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharpScale)->Args({0, 640})->Args({0, 960})->Args({1, 640})->Args({1, 960})->Unit(benchmark::kMicrosecond);
