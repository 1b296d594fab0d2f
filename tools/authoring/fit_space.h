// Inside the fitter: the space whose squared distances it minimises, the
// picture and a palette's colours mapped into it, the 6-bit colours nearest
// a mean, and the two bands of rows every stage works in.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "authoring/image_io.h"
#include "authoring/picture_fit.h"

namespace authoring::fit {

inline constexpr int kPixels = kScreenWidth * kScreenHeight;

// The rows are worked on in two fixed bands, one per core. The bands are the
// same whatever the number of threads, and so is the result.
inline constexpr int kBands = 2;
inline constexpr int kBandRows = kScreenHeight / kBands;

template <class F>
void for_each_band(int threads, const F& f) {
  if (threads < 2) {
    for (int b = 0; b < kBands; ++b) f(b);
    return;
  }
  std::thread other([&] { f(1); });
  f(0);
  other.join();
}

inline int sq(int v) { return v * v; }

using Vec3 = std::array<float, 3>;

inline float dist2(const Vec3& a, const Vec3& b) {
  const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

// A linear map from RGB into the space whose squared distances the fitter
// minimises. A mean maps to the mean of the mapped values, so the best
// colour for a set of pixels is still their mean.
struct Space {
  std::array<float, 9> m;
  Vec3 map(float r, float g, float b) const {
    return {m[0] * r + m[1] * g + m[2] * b, m[3] * r + m[4] * g + m[5] * b, m[6] * r + m[7] * g + m[8] * b};
  }
};

Space space_of(ErrorMeasure measure);

// The picture in the measure's space.
struct Target {
  Target(const RgbImage& img, ErrorMeasure measure, int threads);
  const RgbImage& rgb;
  Space space;
  int threads;
  std::vector<Vec3> px;
};

// A palette's colours as shown, in RGB and in the measure's space.
struct Colours {
  std::array<Vec3, 256> rgb;
  std::array<Vec3, 256> at;
  std::vector<uint8_t> distinct;  // the first entry of each different colour
};

Colours colours_of(const Palette6& p, const Space& s);

// Up to 256 colours laid out channel by channel in all 256 lanes, so that
// the distances from one point to all of them vectorise; lanes past the
// colours lie out of reach.
struct Lanes {
  std::array<std::array<float, 256>, 3> at;
  Lanes() {
    for (auto& channel : at) channel.fill(1e9f);
  }
  void set(int j, const Vec3& c) {
    for (int ch = 0; ch < 3; ++ch) at[ch][j] = c[ch];
  }
  void distances(const Vec3& p, std::array<float, 256>& d) const {
    // Unaliased, so that the compiler needs no check before it vectorises.
    const float *__restrict r = at[0].data(), *__restrict g = at[1].data(), *__restrict b = at[2].data();
    float* __restrict out = d.data();
    const float pr = p[0], pg = p[1], pb = p[2];
    for (int j = 0; j < 256; ++j) {
      const float d0 = pr - r[j], d1 = pg - g[j], d2 = pb - b[j];
      out[j] = d0 * d0 + d1 * d1 + d2 * d2;
    }
  }
  // The first lane nearest the point whose distances `d` holds.
  static int nearest(const std::array<float, 256>& d) {
    // Eight running minima side by side, which vectorise, then the first
    // lane that equals their least.
    std::array<float, 8> least;
    std::copy_n(d.begin(), 8, least.begin());
    for (int j = 8; j < 256; j += 8)
      for (int l = 0; l < 8; ++l) least[l] = d[j + l] < least[l] ? d[j + l] : least[l];
    const float m = *std::min_element(least.begin(), least.end());
    int j = 0;
    while (d[j] != m) ++j;
    return j;
  }
};

// The 6-bit colour whose shown colour lies nearest `mean` (RGB) in the
// measure's space: the per-channel rounding or one of its neighbours.
std::array<uint8_t, 3> nearest_dac(const Space& s, const std::array<double, 3>& mean);

// Up to 256 colours (RGB, unrounded) as palette entries, each the 6-bit
// colour nearest it; entries past them stay black.
Palette6 rounded(const Space& s, const std::vector<std::array<double, 3>>& centres);

// A 6-bit colour as shown, in the measure's space.
inline Vec3 shown_at(const Space& s, const uint8_t* c6) {
  return s.map(dac_to_8bit(c6[0]), dac_to_8bit(c6[1]), dac_to_8bit(c6[2]));
}

}  // namespace authoring::fit
