// Measuring what packing does to a sound: a sine sweep through the whole
// band, and how loud each part of it comes out at the new rate.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace authoring {

// An exponential sine sweep from `from_hz` to `to_hz`, `seconds` long.
std::vector<float> sine_sweep(uint32_t rate_hz, double from_hz, double to_hz, double seconds, float amplitude);

struct FoldBack {
  double passband_db = 0;  // the sweep's level while it is below 80% of the new half rate (median)
  double folded_db = 0;    // the loudest that its parts above the new half rate come out, where they fold to
  double rejection_db() const { return passband_db - folded_db; }
};

// `packed` is the sweep made at `rate_hz` by sine_sweep(…, from_hz, to_hz,
// seconds, …), after the rate change. Levels are measured in Hann-windowed
// spectra, each in a narrow band around the frequency where the sweep is at
// that moment (or folds to, above the half rate), so the dither's hiss in the
// rest of the band does not count.
FoldBack measure_fold_back(std::span<const float> packed, uint32_t rate_hz, double from_hz, double to_hz,
                           double seconds);

}  // namespace authoring
