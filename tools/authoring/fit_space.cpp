/*
 * Puts pixels, palette entries and candidate 6-bit colours into one linear space, where squared
 * distance is the error to minimise. The error measure picks the matrix, and all three go through
 * the same map, so their distances compare directly. Means stay in RGB as doubles until they are
 * rounded to a 6-bit colour.
 */
#include "authoring/fit_space.h"

#include <cmath>
#include <limits>

namespace authoring::fit {

Space space_of(ErrorMeasure measure) {
  if (measure == ErrorMeasure::Rgb) return {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  // Luma (BT.601) scaled so that a grey error costs what it costs in RGB,
  // and the two colour differences at half that weight.
  constexpr float kLuma = 1.7320508f, kChroma = 0.70710678f;
  // A grey error of d comes to 1.732d in the first row, 3d² when squared, and to zero in the other
  // two, whose weights cancel.
  return {{0.299f * kLuma, 0.587f * kLuma, 0.114f * kLuma, -0.168736f * kChroma, -0.331264f * kChroma,
           0.5f * kChroma, 0.5f * kChroma, -0.418688f * kChroma, -0.081312f * kChroma}};
}

// Keeps a reference to img, so the picture must outlive the Target; it must also hold at least
// kPixels pixels.
Target::Target(const RgbImage& img, ErrorMeasure measure, int threads)
    : rgb(img), space(space_of(measure)), threads(threads), px(kPixels) {
  for (int p = 0; p < kPixels; ++p) {
    const uint8_t* c = &img.rgb[static_cast<size_t>(p) * 3];
    px[p] = space.map(c[0], c[1], c[2]);
  }
}

Colours colours_of(const Palette6& p, const Space& s) {
  Colours c;
  std::vector<uint32_t> seen;
  for (int i = 0; i < 256; ++i) {
    const uint8_t r = dac_to_8bit(p[3 * i]), g = dac_to_8bit(p[3 * i + 1]), b = dac_to_8bit(p[3 * i + 2]);
    c.rgb[i] = {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b)};
    c.at[i] = s.map(r, g, b);
    // Packs the 6-bit channels into 18 bits: (1, 2, 3) gives 4096 + 128 + 3 = 4227. A repeated
    // colour still fills its own slot in rgb and at.
    const uint32_t key = (p[3 * i] << 12) | (p[3 * i + 1] << 6) | p[3 * i + 2];
    if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
      seen.push_back(key);
      c.distinct.push_back(static_cast<uint8_t>(i));
    }
  }
  return c;
}

std::array<uint8_t, 3> nearest_dac(const Space& s, const std::array<double, 3>& mean) {
  std::array<int, 3> base;
  for (int c = 0; c < 3; ++c) base[c] = to_dac(static_cast<uint8_t>(std::clamp(std::lround(mean[c]), 0L, 255L)));
  const Vec3 want = s.map(static_cast<float>(mean[0]), static_cast<float>(mean[1]), static_cast<float>(mean[2]));
  std::array<uint8_t, 3> best{};
  float best_d = std::numeric_limits<float>::max();
  // The map mixes channels, so rounding each alone can miss the nearest colour; the neighbours are
  // measured against the unrounded mean.
  for (int dr = -1; dr <= 1; ++dr)
    for (int dg = -1; dg <= 1; ++dg)
      for (int db = -1; db <= 1; ++db) {
        const int v[3] = {base[0] + dr, base[1] + dg, base[2] + db};
        if (std::min({v[0], v[1], v[2]}) < 0 || std::max({v[0], v[1], v[2]}) > 63) continue;
        const float d = dist2(want, s.map(dac_to_8bit(static_cast<uint8_t>(v[0])), dac_to_8bit(static_cast<uint8_t>(v[1])),
                                          dac_to_8bit(static_cast<uint8_t>(v[2]))));
        if (d < best_d) best_d = d, best = {static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2])};
      }
  return best;
}

Palette6 rounded(const Space& s, const std::vector<std::array<double, 3>>& centres) {
  Palette6 p{};
  for (size_t e = 0; e < centres.size() && e < 256; ++e) {
    const auto c = nearest_dac(s, centres[e]);
    std::copy(c.begin(), c.end(), &p[3 * e]);
  }
  return p;
}

}  // namespace authoring::fit
