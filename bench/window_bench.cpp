// The window's work per frame of a palette fade over a photograph: the
// frame as palette indices, then the sharp scale into the window's 4:3 area.
// Every frame has another palette, so nothing can be reused from the last.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "authoring/demo_show.h"
#include "authoring/picture_fit.h"
#include "hosts/desktop/presentation.h"
#include "pc/display.h"

namespace {

// The demo show's sunset: a photograph-like picture over all 256 colours.
pc::DisplaySnapshot photograph() {
  const authoring::RgbImage img = authoring::demo_picture(3);
  authoring::FitOptions o;
  o.palette = authoring::median_cut_palette(img);
  o.budget = 64'768;
  std::string error;
  const auto fit = authoring::fit_picture(img, o, error);
  pc::DisplaySnapshot s;
  s.mode = 0x13;
  s.memory.assign(65536, 0);
  if (fit) {
    std::copy(fit->indices.begin(), fit->indices.end(), s.memory.begin());
    std::copy(fit->palette.begin(), fit->palette.end(), s.dac.begin());
  }
  return s;
}

void BM_WindowFadeFrame(benchmark::State& state) {
  const desktop::Size window{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
  const pc::DisplaySnapshot picture = photograph();
  std::vector<uint32_t> pixels(static_cast<size_t>(window.w) * window.h);
  media::SharpScaler scaler;
  pc::DisplaySnapshot frame = picture;
  int step = 0;
  for (auto _ : state) {
    // One step of a fade: every colour changes.
    const int level = 63 - (step++ % 64);
    for (size_t i = 0; i < frame.dac.size(); ++i) frame.dac[i] = static_cast<uint8_t>(picture.dac[i] * level / 63);
    const media::IndexedImage indexed = pc::render_indexed(frame);
    desktop::paint_window(scaler, indexed, media::pack_palette(indexed, 16, 8, 0), 0, pixels.data(), window.w * 4, window,
                      false);
    benchmark::DoNotOptimize(pixels.data());
  }
  // At 60 presents a second: seconds of one core per second.
  state.counters["core_share_at_60Hz"] = benchmark::Counter(
      1.0 / 60, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WindowFadeFrame)
    ->Args({640, 480})
    ->Args({960, 720})
    ->Args({1280, 960})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
