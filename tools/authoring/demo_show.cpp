/*
 * Builds a complete demo show in memory: eight pictures computed from formulas and three pieces of
 * synthesized music, returned with a text document and a voice driver image as named files. A
 * picture starts as a colour function sampled across the display, or as the landscape's own column
 * renderer, and is then reduced to a palette of at most 256 DAC colours before fit_picture packs
 * it. The instruments add into one shared buffer of doubles, which finish brings into range before
 * the level and dither steps. Noise comes from hashes and fixed seeds, so a repeated run draws the
 * same random values.
 */
#include "authoring/demo_show.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "authoring/audio.h"
#include "authoring/voice_file.h"
#include "format/show_files.h"
#include "pc/voice/voice_driver_image.h"

namespace authoring {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Serves both as a point or direction and as a colour. As a colour x, y, z are red, green, blue
// with 1.0 as full; values above 1 are allowed until draw or landscape clamps them.
struct V3 {
  double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double len(V3 a) { return std::sqrt(dot(a, a)); }
// The vector must not have zero length, since the division has no guard.
V3 norm(V3 a) { return a * (1.0 / len(a)); }
V3 mix(V3 a, V3 b, double t) { return a + (b - a) * t; }
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
// An eased step from 0 at e0 to 1 at e1. The edges may be given in falling order to reverse it:
// smooth(0.2, 0.18, d) is 1 for d up to 0.18, 0.5 at 0.19 and 0 from 0.2 on. They must differ, or
// the division is by zero.
double smooth(double e0, double e1, double v) {
  const double t = clamp01((v - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
V3 rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

// Integer hash noise, so the art is the same on every machine.
double hash2(int x, int y) {
  // The unsigned casts make the products wrap in a defined way, so negative coordinates hash as
  // well as positive ones.
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  // Keeps 24 bits and divides by the largest 24-bit value, so the result runs from 0 to 1 with
  // both ends possible.
  return ((h ^ (h >> 16)) & 0xFFFFFF) / 16777215.0;
}
// Blends the hashes of the four surrounding lattice points with eased weights, so the slope is
// zero at the lattice lines and no creases show. Using floor, not a plain cast, keeps the
// fractions within 0..1 for negative coordinates.
double value_noise(double x, double y) {
  const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  const double fx = x - xi, fy = y - yi;
  const double u = fx * fx * (3 - 2 * fx), v = fy * fy * (3 - 2 * fy);
  const double a = hash2(xi, yi), b = hash2(xi + 1, yi), c = hash2(xi, yi + 1), d = hash2(xi + 1, yi + 1);
  return a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v;
}
// Sums octaves of halving strength, so the result stays below 1: at most 0.96875 for five octaves.
// The factor 2.03, not 2, keeps the octaves' lattices from lining up.
double fbm(double x, double y, int octaves) {
  double s = 0, amp = 0.5;
  for (int i = 0; i < octaves; ++i, x *= 2.03, y *= 2.03, amp *= 0.5) s += amp * value_noise(x, y);
  return s;
}

// Draws with f(X, Y), where X runs -4/3..4/3 and Y -1..1 (down) across the
// 4:3 display, so shapes keep their proportions once the display stretches
// the 320x200 screen. Each pixel is the mean of n x n samples.
template <class F>
RgbImage draw(F f, int n = 2) {
  RgbImage img;
  img.width = kScreenWidth;
  img.height = kScreenHeight;
  img.rgb.resize(static_cast<size_t>(kScreenWidth) * kScreenHeight * 3);
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      V3 c;
      for (int sy = 0; sy < n; ++sy)
        for (int sx = 0; sx < n; ++sx) {
          // Samples sit at the centres of the sub-cells. With n = 2 the first one in column 0 is
          // at 0.25, which gives X = (0.25 / 160 - 1) * 4 / 3 = -1.331.
          const double X = ((x + (sx + 0.5) / n) / 160.0 - 1.0) * 4.0 / 3.0;
          const double Y = (y + (sy + 0.5) / n) / 100.0 - 1.0;
          c = c + f(X, Y);
        }
      c = c * (1.0 / (n * n));
      uint8_t* p = &img.rgb[(static_cast<size_t>(y) * kScreenWidth + x) * 3];
      // Clamped only after averaging, so a sample brighter than 1 still counts in full toward its
      // pixel.
      p[0] = static_cast<uint8_t>(std::lround(clamp01(c.x) * 255));
      p[1] = static_cast<uint8_t>(std::lround(clamp01(c.y) * 255));
      p[2] = static_cast<uint8_t>(std::lround(clamp01(c.z) * 255));
    }
  return img;
}

// The logo's letters as outlines, in a box one unit high (y down), filled
// by the even-odd rule so that the counters of R and A stay open. Strokes
// are 0.2 wide; diagonals are true diagonals, so the V reads as a V at any
// size once the edges are anti-aliased.
struct Glyph {
  // In units of the letter's height, like the contour points.
  double width;
  std::vector<std::vector<std::pair<double, double>>> contours;
};

// A half circle from the top of a bowl round its right side, for R.
std::vector<std::pair<double, double>> bowl(double cx, double cy, double r) {
  std::vector<std::pair<double, double>> pts;
  for (int i = 0; i <= 16; ++i) {
    // With y down, -90 degrees is the top of the bowl; 16 steps lead to +90 degrees at the bottom,
    // so 17 points come out.
    const double a = -kPi / 2 + kPi * i / 16;
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return pts;
}

std::vector<Glyph> logo_glyphs() {
  constexpr double s = 0.2;
  std::vector<Glyph> g;
  g.push_back({0.8, {{{0, 0}, {s, 0}, {s, 0.42}, {0.52, 0}, {0.79, 0}, {0.37, 0.47}, {0.81, 1}, {0.54, 1}, {s, 0.6}, {s, 1}, {0, 1}}}});
  g.push_back({0.72, {{{0, 0}, {0.72, 0}, {0.72, s}, {s, s}, {s, 0.4}, {0.62, 0.4}, {0.62, 0.6}, {s, 0.6}, {s, 1 - s}, {0.72, 1 - s}, {0.72, 1}, {0, 1}}}});
  g.push_back({0.7, {{{0, 0}, {s, 0}, {s, 1 - s}, {0.7, 1 - s}, {0.7, 1}, {0, 1}}}});
  g.push_back({0.9, {{{0, 0}, {0.22, 0}, {0.45, 0.76}, {0.68, 0}, {0.9, 0}, {0.56, 1}, {0.34, 1}}}});
  // The outer outline runs along the top, round the bowl to (0.5, 0.6), then down the leg and back
  // up to the stem. The first point is not repeated at the end, because inside closes each contour
  // itself.
  std::vector<std::pair<double, double>> r_outer = {{0, 0}};
  for (const auto& p : bowl(0.5, 0.3, 0.3)) r_outer.push_back(p);
  // Only the first entry names its type; the plain braces after it take theirs from that one.
  for (const auto& p : {std::pair{0.46, 0.6}, {0.8, 1.0}, {0.56, 1.0}, {0.24, 0.6}, {s, 0.6}, {s, 1.0}, {0.0, 1.0}})
    r_outer.push_back(p);
  // The counter's radius of 0.1 is the bowl's 0.3 less the stroke of 0.2, about the same centre,
  // so the stroke is equally wide all the way round.
  std::vector<std::pair<double, double>> r_inner = {{s, s}};
  for (const auto& p : bowl(0.5, 0.3, 0.1)) r_inner.push_back(p);
  r_inner.push_back({s, 0.4});
  g.push_back({0.8, {r_outer, r_inner}});
  g.push_back({0.88, {{{0.32, 0}, {0.56, 0}, {0.88, 1}, {0.66, 1}, {0.59, 0.77}, {0.29, 0.77}, {0.22, 1}, {0, 1}},
                      {{0.44, 0.22}, {0.54, 0.59}, {0.34, 0.59}}}});
  return g;
}

// Whether (x, y) lies inside the contours, by the even-odd rule.
bool inside(const std::vector<std::vector<std::pair<double, double>>>& contours, double x, double y) {
  bool in = false;
  for (const auto& c : contours)
    for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
      const auto [xi, yi] = c[i];
      const auto [xj, yj] = c[j];
      // Flips once for each edge that a ray from the point toward larger x crosses. The unequal
      // comparison skips horizontal edges, so yi - yj is never zero here, and counts a corner
      // shared by two edges consistently.
      if ((yi > y) != (yj > y) && x < xj + (y - yj) * (xi - xj) / (yi - yj)) in = !in;
    }
  return in;
}

// Whether (X, Y) lies on the logo, and where within a letter's height.
bool on_logo(double X, double Y, double& t) {
  // Built on the first call and then kept, since this runs for every sample of the title.
  static const std::vector<Glyph> glyphs = logo_glyphs();
  constexpr double kHeight = 0.4, kGap = 0.16, kTop = -0.6;
  // The letter widths plus the gaps between them, without the one after the last letter: 4.8 + 5 *
  // 0.16 = 5.6. At a height of 0.4 the logo is 2.24 wide and spans X = -1.12 to 1.12.
  static const double total = [] {
    double w = 0;
    for (const Glyph& g : glyphs) w += g.width + kGap;
    return w - kGap;
  }();
  const double y = (Y - kTop) / kHeight;
  if (y < 0 || y > 1) return false;
  double x = (X + total * kHeight / 2) / kHeight;
  for (const Glyph& g : glyphs) {
    if (x >= 0 && x <= g.width) {
      // The letters' cells do not overlap, so a miss inside one is final. The caller's t is
      // written only when the answer is true.
      if (!inside(g.contours, x, y)) return false;
      t = y;
      return true;
    }
    x -= g.width + kGap;
  }
  return false;
}

V3 title(double X, double Y) {
  constexpr double horizon = 0.2;
  V3 c;
  if (Y < horizon) {
    const double t = (Y + 1) / (1 + horizon);
    c = t < 0.6 ? mix(rgb(10, 6, 40), rgb(90, 20, 110), t / 0.6) : mix(rgb(90, 20, 110), rgb(255, 110, 80), (t - 0.6) / 0.4);
    // The sun, cut by bands that widen toward the horizon.
    const double d = std::hypot(X, Y + 0.05);
    if (d < 0.42) {
      // The position within a repeating band 1/22 high. Adding 2 keeps the argument of fmod
      // positive over the whole screen.
      const double band = std::fmod((Y + 2) * 22, 1.0);
      // The share of each band that is cut away: none above the sun's centre at Y = -0.05, growing
      // to 0.25 * 2.2 = 0.55 at the horizon.
      const double cut = Y > -0.05 ? (Y + 0.05) * 2.2 : 0.0;
      if (band > cut) c = mix(rgb(255, 230, 90), rgb(255, 70, 120), clamp01((Y + 0.47) / 0.67));
    }
  } else {
    // Perspective depth of the floor, growing without limit toward the horizon. With the 4 x 4
    // samples used for this picture no sample falls on the horizon itself; the nearest is 0.00125
    // below it, where z is 240.
    const double z = 0.3 / (Y - horizon);
    const double u = X * z * 5, w = z * 2;
    const double lw = 0.02 * z + 0.015;
    // Distance to the nearest grid line, with lines at whole u and w. The 1000 keeps fmod's
    // argument positive wherever lines are visible: they are gone by z = 6, where u is still
    // within 40 of zero.
    const double gu = std::abs(std::fmod(u + 1000.5, 1.0) - 0.5), gw = std::abs(std::fmod(w + 1000.5, 1.0) - 0.5);
    // Lines fade out before they crowd together at the horizon.
    const double line = std::max(smooth(lw * 2, lw, gu), smooth(lw * 2, lw, gw)) * smooth(6, 2, z);
    const double fade = std::exp(-z * 0.08);
    c = mix(rgb(20, 5, 35), mix(rgb(60, 10, 80), rgb(255, 60, 200), line), fade);
  }
  double t;
  // Tests the logo moved right and down, and skips samples on the letters themselves, so the
  // shadow never darkens a letter.
  if (on_logo(X - 0.02, Y - 0.025, t) && !on_logo(X, Y, t)) c = c * 0.25;  // drop shadow
  // This call must come before t is used, because the shadow test may have left it unset or
  // holding the shifted letter's height.
  if (on_logo(X, Y, t)) {
    c = t < 0.5 ? mix(rgb(255, 250, 220), rgb(255, 190, 40), t * 2) : mix(rgb(200, 60, 20), rgb(255, 160, 40), (t - 0.5) * 2);
  }
  return c;
}

// Four sine waves are summed into a value between -4 and 4, which then sets the phase of a sine
// for each channel. The offsets of 2.1 and 4.2 are about a third and two thirds of a turn, so the
// channels peak in different places.
V3 plasma(double X, double Y) {
  const double v = std::sin(X * 3.1 + 0.5) + std::sin(Y * 4.3 - 1.0) + std::sin((X + Y) * 2.7) +
                   std::sin(std::hypot(X - 0.3, Y + 0.2) * 6.5);
  return {0.5 + 0.5 * std::sin(kPi * v * 0.9), 0.5 + 0.5 * std::sin(kPi * v * 0.9 + 2.1),
          0.5 + 0.5 * std::sin(kPi * v * 0.9 + 4.2)};
}

// A small ray marcher over signed distances for the shaded scenes.
struct Hit {
  // Distance to the nearest surface, negative inside it.
  double d;
  // 0 is the floor; higher numbers index the scene's table of material colours.
  int id;
};
using Scene = Hit (*)(V3);

Hit balls(V3 p) {
  Hit h{p.y, 0};
  // Each centre is as high as the ball's radius, so the balls rest on the floor at y = 0.
  const std::array<std::pair<V3, double>, 3> s = {{{{-1.3, 0.6, 1.2}, 0.6}, {{0.2, 0.85, 2.4}, 0.85}, {{1.35, 0.45, 0.6}, 0.45}}};
  for (int i = 0; i < 3; ++i) {
    const double d = len(p - s[i].first) - s[i].second;
    if (d < h.d) h = {d, i + 1};
  }
  return h;
}

Hit shapes(V3 p) {
  Hit h{p.y, 0};
  const double sphere = len(p - V3{-1.5, 0.7, 2.0}) - 0.7;
  if (sphere < h.d) h = {sphere, 1};
  V3 q = p - V3{0.1, 0.55, 2.6};
  const double c = std::cos(0.6), s = std::sin(0.6);
  // Turns the point about the vertical axis instead of the box, so that the distance below can
  // treat the box as aligned with the axes.
  q = {c * q.x - s * q.z, q.y, s * q.x + c * q.z};
  const V3 b{std::abs(q.x) - 0.5, std::abs(q.y) - 0.5, std::abs(q.z) - 0.5};
  // The first term is the negative depth inside the box, the second the distance outside it; one
  // of them is always zero. Taking off 0.05 rounds the edges and grows the half size to 0.55, the
  // height of the centre, so the box stands on the floor.
  const double box = std::min(std::max(b.x, std::max(b.y, b.z)), 0.0) +
                     len({std::max(b.x, 0.0), std::max(b.y, 0.0), std::max(b.z, 0.0)}) - 0.05;
  if (box < h.d) h = {box, 2};
  const V3 t = p - V3{1.5, 0.28, 1.3};
  // The distance to a ring of radius 0.55 lying flat, less the tube's radius of 0.25.
  const double torus = std::hypot(std::hypot(t.x, t.z) - 0.55, t.y) - 0.25;
  if (torus < h.d) h = {torus, 3};
  return h;
}

// The gradient of the distance by central differences. The common divisor 2e is left out because
// norm scales it away.
V3 normal_at(Scene sc, V3 p) {
  const double e = 1e-3;
  return norm({sc(p + V3{e, 0, 0}).d - sc(p - V3{e, 0, 0}).d, sc(p + V3{0, e, 0}).d - sc(p - V3{0, e, 0}).d,
               sc(p + V3{0, 0, e}).d - sc(p - V3{0, 0, e}).d});
}

// Walks from p toward the light, whose direction l must have unit length, and keeps the smallest
// ratio of clearance to distance walked. Passing a surface 0.05 away at t = 1 gives 10 * 0.05 / 1
// = 0.5, a half shadow.
double soft_shadow(Scene sc, V3 p, V3 l) {
  double res = 1, t = 0.02;
  for (int i = 0; i < 48 && t < 8; ++i) {
    const double d = sc(p + l * t).d;
    if (d < 1e-4) return 0;
    res = std::min(res, 10 * d / t);
    // The lower bound keeps the walk moving near a surface; the upper one keeps samples close
    // enough to catch the narrowest clearance.
    t += std::clamp(d, 0.01, 0.3);
  }
  return clamp01(res);
}

template <class Material>
V3 render(Scene sc, double X, double Y, V3 sky_top, V3 sky_low, Material material) {
  const V3 eye{0, 1.3, -3.2};
  // Y is negated because the screen's runs down and the scene's runs up; the -0.25 tilts the view
  // toward the floor.
  const V3 dir = norm({X, -Y - 0.25, 1.6});
  const V3 sky = mix(sky_low, sky_top, clamp01(dir.y * 2.5 + 0.2));
  double t = 0;
  // Each step is as long as the distance to the nearest surface, so it cannot jump through one.
  // Rays that find nothing within 120 steps or 30 units show the sky.
  for (int i = 0; i < 120 && t < 30; ++i) {
    const V3 p = eye + dir * t;
    const Hit h = sc(p);
    if (h.d < 1e-3) {
      const V3 n = normal_at(sc, p);
      const V3 l = norm({-0.6, 1.0, -0.5});
      // The shadow ray starts a little off the surface along the normal, or it would at once
      // report the surface it leaves as a blocker.
      const double diff = std::max(0.0, dot(n, l)) * soft_shadow(sc, p + n * 2e-3, l);
      const V3 half = norm(l - dir);
      // The floor gets no highlight. The factor diff removes highlights in shadow.
      const double spec = h.id ? std::pow(std::max(0.0, dot(n, half)), 40) * diff : 0;
      const V3 base = material(h.id, p);
      V3 c = base * (0.25 + 0.75 * diff) + V3{1, 1, 1} * (0.6 * spec);
      // Haze toward the low sky colour, growing with the square of the distance: about 26% at t =
      // 5.
      return mix(c, sky_low, 1 - std::exp(-0.012 * t * t));
    }
    t += h.d;
  }
  return sky;
}

V3 ball_scene(double X, double Y) {
  return render(balls, X, Y, rgb(40, 80, 170), rgb(190, 210, 240), [](int id, V3 p) {
    // Entry 0 only holds the floor's place, as the floor's colour is worked out below.
    static const std::array<V3, 4> m = {V3{}, rgb(220, 40, 40), rgb(40, 90, 230), rgb(50, 200, 80)};
    if (id) return m[id];
    // Rounding with floor keeps the checks alternating across zero, where a plain cast would make
    // the squares either side of it merge.
    const bool dark = (static_cast<int>(std::floor(p.x)) + static_cast<int>(std::floor(p.z))) & 1;
    return dark ? rgb(40, 40, 50) : rgb(230, 230, 225);
  });
}

V3 shape_scene(double X, double Y) {
  return render(shapes, X, Y, rgb(60, 40, 90), rgb(230, 180, 150), [](int id, V3) {
    static const std::array<V3, 4> m = {rgb(200, 170, 140), rgb(240, 200, 60), rgb(70, 180, 200), rgb(200, 60, 150)};
    return m[id];
  });
}

double ridge(double X, double freq, double seed) { return fbm(X * freq + seed, seed, 5); }

V3 sunset(double X, double Y) {
  constexpr double sea = 0.32;
  const V3 sun{0.35, 0.02, 0};
  if (Y < sea) {
    const double t = (Y + 1) / (1 + sea);
    V3 c = t < 0.55 ? mix(rgb(30, 10, 70), rgb(200, 60, 90), t / 0.55) : mix(rgb(200, 60, 90), rgb(255, 200, 90), (t - 0.55) / 0.45);
    const double d = std::hypot(X - sun.x, Y - sun.y);
    c = mix(c, rgb(255, 240, 170), smooth(0.2, 0.18, d));
    c = c + rgb(255, 160, 60) * (0.35 * std::exp(-d * 4));
    const std::array<V3, 3> layer = {rgb(120, 50, 90), rgb(70, 25, 60), rgb(30, 10, 30)};
    for (int i = 0; i < 3; ++i) {
      // The layers are painted from far to near, so a later one covers an earlier one. Y runs
      // down, so more ridge means a smaller top: the far layer's edge lies between 0.2 and about
      // -0.07.
      const double top = sea - 0.12 - 0.28 * ridge(X, 1.2 + i * 0.9, 3.0 + i * 7) + i * 0.08;
      if (Y > top) c = layer[i];
    }
    return c;
  }
  // The sea, with the sun's path broken into ripples.
  const double depth = (Y - sea) / (1 - sea);
  V3 c = mix(rgb(60, 30, 80), rgb(15, 10, 40), depth);
  // Dividing X by the depth makes the ripples short at the horizon and long near the viewer, while
  // the large factor on Y keeps them thin.
  const double ripple = value_noise(X * 6 / (depth + 0.05), Y * 90);
  const double width = 0.15 + depth * 0.35;
  if (std::abs(X - sun.x) < width * ripple && ripple > 0.45) c = mix(c, rgb(255, 200, 110), 0.85 - depth * 0.4);
  return c;
}

V3 tunnel(double X, double Y) {
  const double r = std::hypot(X, Y);
  const double a = std::atan2(Y, X);
  // u is the depth along the tunnel, with r held above zero for the division. v spans 12 sectors
  // round the circle; an even number is needed for the checks to alternate across the seam where
  // atan2 jumps.
  const double u = 0.5 / std::max(r, 1e-3) + 0.3, v = a / kPi * 6;
  const bool check = (static_cast<int>(std::floor(u * 3)) + static_cast<int>(std::floor(v + 100))) & 1;
  const V3 c = check ? rgb(0, 200, 190) : rgb(250, 120, 30);
  // Darkens toward the centre, where the checks become too small to draw.
  return c * smooth(0.02, 0.9, r);
}

V3 mandelbrot(double X, double Y) {
  const double cr = -0.65 + X * 0.95, ci = Y * 0.95;
  double zr = 0, zi = 0;
  int i = 0;
  constexpr int kMax = 160;
  // The limit is a radius of 16, well past the 2 that already proves escape, which makes the
  // fractional count below smoother.
  for (; i < kMax && zr * zr + zi * zi < 256; ++i) {
    const double t = zr * zr - zi * zi + cr;
    zi = 2 * zr * zi + ci;
    zr = t;
  }
  if (i == kMax) return rgb(5, 0, 20);
  // Takes the overshoot out of the step count so that the colours run without bands: leaving at
  // exactly |z| = 16 gives i + 1 - log2(4) = i - 1. Escape takes at least three steps in this
  // view, so mu is positive and the square root below is defined.
  const double mu = i + 1 - std::log2(std::log2(zr * zr + zi * zi) / 2);
  const double t = std::sqrt(mu / kMax);
  return {0.5 + 0.5 * std::sin(t * 11 + 4.0), 0.5 + 0.5 * std::sin(t * 11 + 5.0), 0.5 + 0.5 * std::sin(t * 11 + 0.5)};
}

// Heights lie between -6 and about 23.5; landscape raises those below 0 to the level of the sea.
double terrain(double u, double v) { return fbm(u * 0.05, v * 0.05, 6) * 30 - 6; }

// The ground's colour at height h: sea, sand, grass, rock and snow, each
// blending into the next over a short rise so that their edges are lines,
// not steps.
V3 ground(double h) {
  if (h <= 0) return rgb(30, 70, 140);
  const V3 sand = rgb(210, 190, 130), rock = rgb(120, 110, 100), snow = rgb(245, 245, 250);
  const V3 grass = mix(rgb(60, 130, 50), rgb(40, 90, 35), clamp01(h / 11));
  V3 c = mix(sand, grass, smooth(1.2, 1.8, h));
  c = mix(c, rock, smooth(10.6, 11.4, h));
  return mix(c, snow, smooth(16.6, 17.4, h));
}

// A landscape drawn column by column, front to back, as voxel renderers do,
// at four times the screen's resolution each way and then averaged, so that
// the slopes' edges are smooth rather than combed.
RgbImage landscape() {
  constexpr int kScale = 4;
  constexpr int kW = kScreenWidth * kScale, kH = kScreenHeight * kScale;
  std::vector<V3> fine(static_cast<size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y) {
    const double Y = (y + 0.5) / (100.0 * kScale) - 1.0;
    const V3 sky = mix(rgb(90, 140, 220), rgb(230, 220, 200), clamp01((Y + 1) / 1.2));
    for (int x = 0; x < kW; ++x) fine[static_cast<size_t>(y) * kW + x] = sky;
  }
  constexpr double cam_h = 22, horizon = 55;
  for (int x = 0; x < kW; ++x) {
    const double X = ((x + 0.5) / (160.0 * kScale) - 1.0) * 4.0 / 3.0;
    // The first row already covered by nearer ground. The rows above it still hold the sky painted
    // beforehand.
    double lowest = kH;
    // The step grows with distance, from 0.0175 at z = 1 to about 0.51 at z = 100, as far ground
    // needs less detail.
    for (double z = 1; z < 160; z += 0.005 * z + 0.0125) {
      const double u = X * z * 0.75, v = z;
      const double h = std::max(terrain(u, v), 0.0);
      // The screen row of ground at height h and depth z. Sea level at z = 100 gives 55 + 22 * 100
      // / 100 = 77, or row 308 at the fine scale.
      const double ys = (horizon + (cam_h - h) * 120 / (z * 1.2)) * kScale;
      // Ground that does not rise above what is already drawn is hidden behind it.
      if (ys >= lowest) continue;
      // Ground that rises to the right is darkened and ground that falls to the right is
      // lightened, as if lit from the right.
      const double slope = terrain(u + 0.5, v) - terrain(u - 0.5, v);
      V3 c = ground(h) * std::clamp(0.8 - slope * 0.12, 0.4, 1.3);
      c = mix(c, rgb(200, 205, 215), 1 - std::exp(-z * 0.012));
      for (int y = std::max(0, static_cast<int>(std::ceil(ys))); y < static_cast<int>(lowest); ++y)
        fine[static_cast<size_t>(y) * kW + x] = c;
      // Rounded the same way as the first row filled, so the next strip ends just above this one
      // without a gap or overlap.
      lowest = std::max(0.0, std::ceil(ys));
      if (lowest <= 0) break;
    }
  }
  RgbImage img;
  img.width = kScreenWidth;
  img.height = kScreenHeight;
  img.rgb.resize(static_cast<size_t>(kScreenWidth) * kScreenHeight * 3);
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      V3 c;
      for (int dy = 0; dy < kScale; ++dy)
        for (int dx = 0; dx < kScale; ++dx) c = c + fine[static_cast<size_t>(y * kScale + dy) * kW + x * kScale + dx];
      c = c * (1.0 / (kScale * kScale));
      uint8_t* p = &img.rgb[(static_cast<size_t>(y) * kScreenWidth + x) * 3];
      p[0] = static_cast<uint8_t>(std::lround(clamp01(c.x) * 255));
      p[1] = static_cast<uint8_t>(std::lround(clamp01(c.y) * 255));
      p[2] = static_cast<uint8_t>(std::lround(clamp01(c.z) * 255));
    }
  return img;
}

// --- Music -----------------------------------------------------------------

constexpr int kRate = format::dac_rate_hz;  // what both sound paths play it at
// In samples, worked out for 8000 a second: 8000 * 60 / 128 = 3750. At another rate the same
// number would give another tempo.
constexpr int kBeat = 3750;  // 128 beats a minute
constexpr int kBar = 4 * kBeat;

struct Noise {
  // Must never be zero: the shifts and exclusive ors would then return zero for ever.
  uint32_t s = 12345;
  double next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // Uses the upper 24 bits, giving -1 up to just under 1.
    return (s >> 8) / 8388608.0 - 1.0;
  }
};

// Note 69 is 440 Hz and 12 notes make an octave, so note 45 is 110 Hz.
double note_hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Like the other instruments, adds to what the buffer holds and stops at its end, so a late hit is
// cut off rather than wrapped to the start.
void kick(std::vector<double>& o, int at, double vol) {
  double phase = 0;
  for (int i = 0; i < 2400 && at + i < static_cast<int>(o.size()); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The pitch drops from 155 Hz toward 45 Hz. Summing the phase step by step keeps the wave
    // continuous while the pitch moves.
    phase += 2 * kPi * (45 + 110 * std::exp(-t * 30)) / kRate;
    o[at + i] += vol * std::sin(phase) * std::exp(-t * 9);
  }
}

void snare(std::vector<double>& o, int at, double vol, Noise& n) {
  double lp = 0;
  for (int i = 0; i < 1800 && at + i < static_cast<int>(o.size()); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double w = n.next();
    // Follows the low part of the noise, so that w - lp below leaves the bright part; a 190 Hz
    // tone that fades faster adds the body.
    lp += 0.5 * (w - lp);
    o[at + i] += vol * ((w - lp) * 0.8 * std::exp(-t * 18) + 0.4 * std::sin(2 * kPi * 190 * t) * std::exp(-t * 30));
  }
}

void hat(std::vector<double>& o, int at, double vol, double decay, Noise& n) {
  double prev = 0;
  for (int i = 0; i < 1200 && at + i < static_cast<int>(o.size()); ++i) {
    const double w = n.next();
    // The difference of neighbouring noise samples favours high frequencies. The decay is in
    // seconds.
    o[at + i] += vol * (w - prev) * 0.5 * std::exp(-i / (decay * kRate));
    prev = w;
  }
}

// A plucked bass: a saw through a closing low-pass.
void bass(std::vector<double>& o, int at, int frames, int midi, double vol) {
  const double f = note_hz(midi);
  double lp = 0, phase = 0;
  for (int i = 0; i < frames && at + i < static_cast<int>(o.size()); ++i) {
    const double t = static_cast<double>(i) / kRate;
    phase = std::fmod(phase + f / kRate, 1.0);
    const double saw = 2 * phase - 1;
    // The filter's coefficient falls from 0.40 to 0.05, so each note starts bright and turns dull.
    const double cut = 0.05 + 0.35 * std::exp(-t * 12);
    lp += cut * (saw - lp);
    // The last 80 samples fade out, since a note cut off at full strength would click.
    o[at + i] += vol * lp * std::min(1.0, (frames - i) / 80.0);
  }
}

// A soft chord: detuned triangles with a slow swell.
void pad(std::vector<double>& o, int at, int frames, std::array<int, 3> chord, double vol) {
  for (int i = 0; i < frames && at + i < static_cast<int>(o.size()); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double s = 0;
    for (int m : chord)
      for (double det : {0.997, 1.003}) {
        const double ph = std::fmod(t * note_hz(m) * det, 1.0);
        // A triangle wave: 1 at phase 0, -1 at phase 0.5. Three notes with two detunings each make
        // six voices, hence the division by 6 below.
        s += 4 * std::abs(ph - 0.5) - 1;
      }
    const double env = std::min(1.0, t * 6) * std::min(1.0, (frames - i) / 400.0);
    o[at + i] += vol * s / 6 * env;
  }
}

// A square lead with a short decay.
void lead(std::vector<double>& o, int at, int frames, int midi, double vol) {
  const double f = note_hz(midi);
  for (int i = 0; i < frames && at + i < static_cast<int>(o.size()); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // High for 30% of the period, which sounds thinner than an even square.
    const double sq = std::fmod(t * f, 1.0) < 0.3 ? 1 : -1;
    o[at + i] += vol * sq * std::exp(-t * 5) * std::min(1.0, (frames - i) / 60.0);
  }
}

// A minor, F major, C major, G major: root notes and triads.
constexpr std::array<int, 4> kRoots = {45, 41, 48, 43};
// In the order of kRoots. The triads are inverted so that no voice moves more than two semitones
// from one chord to the next, also when the loop starts again.
constexpr std::array<std::array<int, 3>, 4> kChords = {{{57, 60, 64}, {57, 60, 65}, {55, 60, 64}, {55, 59, 62}}};

std::vector<float> finish(const std::vector<double>& mixbus) {
  // Starts just above zero so that a silent mix is not divided by zero.
  double peak = 1e-9;
  for (double v : mixbus) peak = std::max(peak, std::abs(v));
  std::vector<float> out(mixbus.size());
  // Rounds off the loud parts and lifts the quiet ones: the loudest sample becomes 0.95 and one at
  // half the peak about 0.61, not 0.475.
  for (size_t i = 0; i < mixbus.size(); ++i) out[i] = static_cast<float>(std::tanh(1.2 * mixbus[i] / peak) * 0.95 / std::tanh(1.2));
  return out;
}

}  // namespace

RgbImage demo_render(int slot) {
  switch (slot) {
    // The title takes 16 samples a pixel instead of 4, for the edges of its letters. Any slot
    // outside 0 to 6 gets the landscape.
    case 0: return draw(title, 4);
    case 1: return draw(plasma);
    case 2: return draw(ball_scene);
    case 3: return draw(sunset);
    case 4: return draw(tunnel);
    case 5: return draw(mandelbrot);
    case 6: return draw(shape_scene);
    default: return landscape();
  }
}

RgbImage demo_picture(int slot) {
  const RgbImage render = demo_render(slot);
  return quantise_art(render, art_palette(render));
}

Palette6 art_palette(const RgbImage& img) {
  Palette6 p = median_cut_palette(img);
  std::vector<uint8_t> idx;
  // Each round matches the pixels to the current palette and then refits the palette to that
  // match, so the indices passed to refit_palette must come from the same palette.
  for (int round = 0; round < 4; ++round) {
    idx = nearest_indices(img, p);
    p = refit_palette(img, p, idx);
  }
  return p;
}

std::vector<uint8_t> nearest_indices(const RgbImage& img, const Palette6& p) {
  std::array<std::array<int, 3>, 256> shown;
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) shown[i][c] = dac_to_8bit(p[3 * i + c]);
  std::vector<uint8_t> idx(img.rgb.size() / 3);
  for (size_t px = 0; px < idx.size(); ++px) {
    const uint8_t* v = &img.rgb[px * 3];
    // The start value is above the largest possible distance, 3 * 255 * 255 = 195075. Of equally
    // near entries the lowest index wins.
    int best = 0, best_d = 1 << 30;
    for (int i = 0; i < 256; ++i) {
      const int d0 = v[0] - shown[i][0], d1 = v[1] - shown[i][1], d2 = v[2] - shown[i][2];
      const int d = d0 * d0 + d1 * d1 + d2 * d2;
      if (d < best_d) best_d = d, best = i;
    }
    idx[px] = static_cast<uint8_t>(best);
  }
  return idx;
}

RgbImage quantise_art(const RgbImage& img, const Palette6& p) {
  RgbImage out = img;
  const auto idx = nearest_indices(img, p);
  for (size_t px = 0; px < idx.size(); ++px)
    for (int c = 0; c < 3; ++c) out.rgb[px * 3 + c] = dac_to_8bit(p[3 * idx[px] + c]);
  return out;
}

Palette6 colours_of_art(const RgbImage& img) {
  // Each colour becomes one 18-bit number, six bits a channel with red on top, so that sorting and
  // removing duplicates are plain integer work.
  std::vector<uint32_t> colours;
  for (size_t i = 0; i < img.rgb.size(); i += 3)
    colours.push_back((to_dac(img.rgb[i]) << 12) | (to_dac(img.rgb[i + 1]) << 6) | to_dac(img.rgb[i + 2]));
  std::sort(colours.begin(), colours.end());
  colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
  // A picture from quantise_art has at most 256 colours and does not take this path; it serves
  // images with more.
  if (colours.size() > 256) return median_cut_palette(img);
  // Entries beyond the colours found stay black.
  Palette6 p{};
  for (size_t i = 0; i < colours.size(); ++i) {
    p[3 * i] = static_cast<uint8_t>(colours[i] >> 12);
    p[3 * i + 1] = static_cast<uint8_t>((colours[i] >> 6) & 63);
    p[3 * i + 2] = static_cast<uint8_t>(colours[i] & 63);
  }
  return p;
}

Palette6 median_cut_palette(const RgbImage& img) {
  // A histogram on a 5-bit grid, cut into 256 boxes at weighted medians.
  std::vector<uint32_t> count(32768, 0);
  for (size_t i = 0; i < img.rgb.size(); i += 3)
    ++count[((img.rgb[i] >> 3) << 10) | ((img.rgb[i + 1] >> 3) << 5) | (img.rgb[i + 2] >> 3)];
  std::vector<uint16_t> cells;
  for (uint16_t c = 0; c < 32768; ++c)
    if (count[c]) cells.push_back(c);
  auto comp = [](uint16_t c, int ch) { return (c >> (10 - 5 * ch)) & 31; };
  struct Box {
    size_t begin, end;
  };
  // A box is a range of positions in cells, so sorting and splitting one leaves the others
  // untouched.
  std::vector<Box> boxes = {{0, cells.size()}};
  while (boxes.size() < 256) {
    // Split the box with the widest spread times the pixels it holds.
    size_t pick = SIZE_MAX;
    double best = 0;
    int axis = 0;
    for (size_t b = 0; b < boxes.size(); ++b) {
      // A single cell cannot be divided further.
      if (boxes[b].end - boxes[b].begin < 2) continue;
      uint64_t n = 0;
      for (size_t i = boxes[b].begin; i < boxes[b].end; ++i) n += count[cells[i]];
      for (int ch = 0; ch < 3; ++ch) {
        int lo = 31, hi = 0;
        for (size_t i = boxes[b].begin; i < boxes[b].end; ++i) lo = std::min(lo, comp(cells[i], ch)), hi = std::max(hi, comp(cells[i], ch));
        // The square root tempers the pixel count: a spread of 10 over 100 pixels scores 100, the
        // same as a spread of 5 over 400.
        const double score = static_cast<double>(hi - lo) * std::sqrt(static_cast<double>(n));
        if (score > best) best = score, pick = b, axis = ch;
      }
    }
    // Nothing is left to split, as happens when the image fills fewer than 256 cells.
    if (pick == SIZE_MAX) break;
    Box b = boxes[pick];
    // Equal values are ordered by cell number, because std::sort may leave ties in any order and
    // the split would then depend on the library.
    std::sort(cells.begin() + b.begin, cells.begin() + b.end, [&](uint16_t x, uint16_t y) {
      return comp(x, axis) != comp(y, axis) ? comp(x, axis) < comp(y, axis) : x < y;
    });
    uint64_t total = 0, run = 0;
    for (size_t i = b.begin; i < b.end; ++i) total += count[cells[i]];
    size_t mid = b.begin + 1;
    // Stops one cell short of the end so that both halves keep at least one. Counts of 1, 1 and 6
    // never reach half before the last cell and split into {1, 1} and {6}.
    for (size_t i = b.begin; i < b.end - 1; ++i) {
      run += count[cells[i]];
      mid = i + 1;
      if (run * 2 >= total) break;
    }
    boxes[pick] = {b.begin, mid};
    boxes.push_back({mid, b.end});
  }
  Palette6 p{};
  for (size_t b = 0; b < boxes.size(); ++b) {
    // The entry is the mean of the cells' centres weighted by their pixels; n grows only on the
    // first channel so that each cell counts once.
    double s[3] = {0, 0, 0}, n = 0;
    for (size_t i = boxes[b].begin; i < boxes[b].end; ++i)
      for (int ch = 0; ch < 3; ++ch) s[ch] += count[cells[i]] * (comp(cells[i], ch) * 8 + 4.0), n += ch == 0 ? count[cells[i]] : 0;
    for (int ch = 0; ch < 3; ++ch) p[3 * b + ch] = to_dac(static_cast<uint8_t>(std::lround(s[ch] / n)));
  }
  return p;
}

std::vector<float> demo_music(int part) {
  // One generator serves all drum hits, so the hits differ from each other, and changing their
  // order changes the sound of the later ones.
  Noise n;
  const int bars = part == 2 ? 2 : 4;
  std::vector<double> o(static_cast<size_t>(bars) * kBar, 0.0);
  // A sixteenth is 937, cut from 937.5. Steps are counted from the start of each bar, so the error
  // stays below 8 samples and does not build up.
  const int eighth = kBeat / 2, sixteenth = kBeat / 4;
  for (int bar = 0; bar < bars; ++bar) {
    const int at = bar * kBar;
    // The two-bar break plays the second and fourth chords; the other parts go through all four.
    const int chord = part == 2 ? (bar == 0 ? 1 : 3) : bar;
    if (part != 2) {
      for (int b = 0; b < 4; ++b) kick(o, at + b * kBeat, 0.9);
      // Every fourth eighth jumps up an octave. Notes end 40 samples early, which separates them.
      for (int e = 0; e < 8; ++e) bass(o, at + e * eighth, eighth - 40, kRoots[chord] + ((e % 4 == 3) ? 12 : 0), 0.45);
      pad(o, at, kBar, kChords[chord], 0.16);
    } else {
      pad(o, at, kBar, kChords[chord], 0.3);
      bass(o, at, kBeat * 2, kRoots[chord], 0.4);
    }
    // Snares on two and four; the break ends on a roll into the loop.
    for (int b : {1, 3}) snare(o, at + b * kBeat, 0.5, n);
    if (part == 2 && bar == 1)
      for (int s = 8; s < 16; ++s) snare(o, at + s * sixteenth, 0.15 + 0.04 * (s - 8), n);
    // The off-beats are louder and ring longer than the hits on the beat.
    for (int e = 0; e < 8; ++e) hat(o, at + e * eighth, e % 2 ? 0.35 : 0.18, e % 2 ? 0.06 : 0.02, n);
    if (part == 1) {
      // The variation adds an arpeggio over the chords.
      constexpr std::array<int, 8> steps = {0, 1, 2, 1, 0, 2, 1, 2};
      for (int s = 0; s < 16; ++s)
        lead(o, at + s * sixteenth, sixteenth, kChords[chord][steps[s % 8]] + 12 + (s >= 12 ? 12 : 0), 0.12);
    }
  }
  return finish(o);
}

// Lists the names in the order in which make_demo_show adds its files, so the two must be changed
// together.
std::vector<std::string> demo_show_file_names() {
  std::vector<std::string> names = {format::document_file_name};
  names.insert(names.end(), format::picture_file_names.begin(), format::picture_file_names.end());
  names.insert(names.end(), format::sample_file_names.begin(), format::sample_file_names.end());
  names.push_back(format::voice_driver_file_name);
  return names;
}

std::vector<DemoFile> make_demo_show() {
  std::vector<DemoFile> files;
  const std::string doc =
      "kelvra demo show\r\n"
      "================\r\n\r\n"
      "Eight pictures drawn and three pieces of music played by kelvra's own code:\r\n"
      "  0 the title       1 plasma           2 balls on a floor   3 sunset\r\n"
      "  4 tunnel          5 Mandelbrot set   6 shaded shapes      7 landscape\r\n\r\n"
      "Any key shows the next picture, ESC ends the show.\r\n";
  files.push_back({format::document_file_name, std::vector<uint8_t>(doc.begin(), doc.end())});
  for (int slot = 0; slot < format::picture_count; ++slot) {
    const RgbImage img = demo_picture(slot);
    FitOptions o;
    o.budget = format::picture_budgets[slot];
    // The picture already holds only its own palette's colours, so that palette is read back from
    // the pixels and handed over instead of a newly chosen one.
    o.palette = colours_of_art(img);
    std::string error;
    auto r = fit_picture(img, o, error);
    // Every budget is far above the smallest picture, so a fit always exists.
    files.push_back({format::picture_file_names[slot], r ? r->file : std::vector<uint8_t>{}});
  }
  for (int part = 0; part < format::sample_count; ++part) {
    // The same level pack-sample gives a sound by default.
    double gain_db = 0;
    size_t clipped = 0;
    const auto music = set_level(demo_music(part), Level{}, gain_db, clipped);
    // Each part gets its own dither seed, 1 to 3, so their noise differs but stays the same on
    // every run.
    files.push_back(
        {format::sample_file_names[part], make_sample_file(to_unsigned8(music, 1 + part), format::dac_rate_hz)});
  }
  files.push_back({format::voice_driver_file_name, pc::voice::make_voice_driver_image()});
  return files;
}

}  // namespace authoring
