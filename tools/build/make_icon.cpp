// Build-time drawing of kelvra's icon: a monitor of the VGA's time showing a
// sunset in the DAC's 6-bit colours, fading in from red to green to blue
// across its width as the show's pictures do. Nothing of it is kept in the
// repository; this code is the icon.
//
//   make_icon <out dir> <window icon header> <size>...
//
// Writes <out dir>/<size>x<size>/apps/kelvra.png for each size, and a C++
// header with the 64x64 picture for the window.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/png.h"

namespace {

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;
};

// Distance from a point to a rounded rectangle's edge (negative inside), in
// units of the icon's side.
double rounded_box(double x, double y, double cx, double cy, double half_w, double half_h, double radius) {
  const double qx = std::abs(x - cx) - (half_w - radius);
  const double qy = std::abs(y - cy) - (half_h - radius);
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// The DAC keeps 6 bits of each component.
double six_bits(double v) { return std::round(std::clamp(v, 0.0, 1.0) * 63.0) / 63.0; }

// The picture on the screen, u and v from 0 to 1 across it.
Rgba screen(double u, double v) {
  Rgba c{0, 0, 0, 1};
  const double horizon = 0.62;
  if (v < horizon) {
    // Sky: deep blue above to orange at the horizon, with the sun.
    const double t = v / horizon;
    c.r = 0.10 + 0.85 * t * t;
    c.g = 0.08 + 0.40 * t * t;
    c.b = 0.35 - 0.20 * t;
    const double sun = std::hypot(u - 0.62, (v - 0.50) * 0.75);
    if (sun < 0.16) c = {1.0, 0.86 - 0.9 * sun, 0.35, 1};
  } else {
    // A dark hill against the water's reflections.
    const double hill = horizon + 0.10 * std::sin(u * 3.1 + 0.4);
    const bool land = v > hill;
    const double glint = std::fmod(v * 37.0, 1.0) < 0.45 && std::abs(u - 0.62) < 0.14 * (1.2 - v) ? 0.35 : 0.0;
    c = land ? Rgba{0.10, 0.16, 0.12, 1} : Rgba{0.35 + glint, 0.20 + glint * 0.6, 0.30, 1};
  }
  // The fade-in, caught half way: red is full, green half, blue not yet.
  const double g_scale = std::clamp((1.0 - u) * 1.6, 0.0, 1.0);
  const double b_scale = std::clamp((1.0 - u) * 1.6 - 0.6, 0.0, 1.0);
  c.g *= 0.35 + 0.65 * g_scale;
  c.b *= 0.35 + 0.65 * b_scale;
  c.r = six_bits(c.r);
  c.g = six_bits(c.g);
  c.b = six_bits(c.b);
  return c;
}

// The icon at a point (x, y in 0..1).
Rgba icon_at(double x, double y) {
  const double body = rounded_box(x, y, 0.5, 0.47, 0.46, 0.40, 0.09);
  const double stand = rounded_box(x, y, 0.5, 0.92, 0.18, 0.04, 0.03);
  if (body > 0 && stand > 0) return {};
  if (body > 0) return {0.20, 0.20, 0.23, 1};
  // The screen: 4:3 inside the case.
  const double sx0 = 0.10, sy0 = 0.13, sw = 0.80, sh = 0.60;
  const double glass = rounded_box(x, y, sx0 + sw / 2, sy0 + sh / 2, sw / 2, sh / 2, 0.04);
  if (glass > 0) {
    const double shade = 0.28 - 0.10 * y;
    return {shade, shade, shade + 0.03, 1};
  }
  return screen((x - sx0) / sw, (y - sy0) / sh);
}

// Each pixel the mean of 8x8 samples: smooth edges at every size.
std::vector<uint8_t> draw(int size) {
  constexpr int kSub = 8;
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
  for (int py = 0; py < size; ++py)
    for (int px = 0; px < size; ++px) {
      Rgba sum;
      for (int j = 0; j < kSub; ++j)
        for (int i = 0; i < kSub; ++i) {
          const Rgba c = icon_at((px + (i + 0.5) / kSub) / size, (py + (j + 0.5) / kSub) / size);
          sum.r += c.r * c.a, sum.g += c.g * c.a, sum.b += c.b * c.a, sum.a += c.a;
        }
      uint8_t* p = &rgba[(static_cast<size_t>(py) * size + px) * 4];
      const double a = sum.a / (kSub * kSub);
      const double un = sum.a > 0 ? 1.0 / sum.a : 0.0;  // colour without its coverage
      p[0] = static_cast<uint8_t>(std::lround(sum.r * un * 255));
      p[1] = static_cast<uint8_t>(std::lround(sum.g * un * 255));
      p[2] = static_cast<uint8_t>(std::lround(sum.b * un * 255));
      p[3] = static_cast<uint8_t>(std::lround(a * 255));
    }
  return rgba;
}

bool write_header(const std::string& path, const std::vector<uint8_t>& rgba, int size) {
  std::ofstream out(path);
  out << "// Made by tools/build/make_icon.cpp: kelvra's " << size << "x" << size << " RGBA icon for the window.\n"
      << "#pragma once\n#include <cstdint>\n\n"
      << "inline constexpr int kelvra_icon_size = " << size << ";\n"
      << "inline constexpr uint8_t kelvra_icon_rgba[] = {";
  for (size_t i = 0; i < rgba.size(); ++i) out << (i % 24 == 0 ? "\n    " : " ") << int(rgba[i]) << ",";
  out << "\n};\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_icon OUT_DIR HEADER SIZE...\n");
    return 2;
  }
  const std::filesystem::path out_dir = argv[1];
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 16 || size > 1024) {
      std::fprintf(stderr, "make_icon: not an icon size: %s\n", argv[i]);
      return 2;
    }
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const std::filesystem::path dir = out_dir / name / "apps";
    std::filesystem::create_directories(dir);
    std::string error;
    if (!media::write_png_rgba((dir / "kelvra.png").string(), size, size, draw(size), &error)) {
      std::fprintf(stderr, "make_icon: %s\n", error.c_str());
      return 1;
    }
  }
  constexpr int kWindowIconSize = 64;
  if (!write_header(argv[2], draw(kWindowIconSize), kWindowIconSize)) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
