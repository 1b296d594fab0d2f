// Inside the fitter, the palette refit after an index choice: the runs of
// equal indices the choice made, each used colour moved to the mean of its
// pixels, and the unused entries seeded where the error is largest.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "authoring/fit_space.h"

namespace authoring::fit {

// A maximal run of equal indices in the stream.
struct Segment {
  int start = 0, n = 0;
  std::array<double, 3> sum{};  // RGB sums
  Vec3 mean{};                  // in the measure's space
  uint8_t index = 0;
};

// The `n` pixels from `start`, summed in RGB and their mean in the measure's
// space.
Segment segment_at(const Target& t, int start, int n, uint8_t index);

// The runs of equal indices, cut at row ends too when `within_rows`.
std::vector<Segment> segments_of(const Target& t, std::span<const uint8_t> idx, bool within_rows);

// The run's mean in RGB.
inline std::array<double, 3> mean_of(const Segment& s) { return {s.sum[0] / s.n, s.sum[1] / s.n, s.sum[2] / s.n}; }

// Each used colour moves to the mean of its pixels when the 6-bit colour
// nearest that mean lowers its error: a colour's error over its pixels is
// their spread plus n times its distance from their mean. `used` is set to
// each entry's pixels.
void move_to_means(const Target& t, Palette6& palette, const std::vector<Segment>& segs,
                   std::array<uint32_t, 256>& used);

// Unused entries go where the error is largest: at the means of the runs of
// pixels that lie furthest from their colour, so that the next index choice
// can give those pixels a colour of their own.
void seed_unused(const Target& t, Palette6& palette, const std::vector<Segment>& segs,
                 const std::array<uint32_t, 256>& used);

// Both of them over the runs of `idx` within rows.
Palette6 refit(const Target& t, const Palette6& palette, std::span<const uint8_t> idx);

}  // namespace authoring::fit
