// Where the picture goes in the window: the 4:3 area of a CRT, and within
// it the picture as each way of scaling draws it. (How it is scaled:
// media/sharp_axis.h.)
#pragma once
#include <cmath>

namespace desktop {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
  int w = 0, h = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The largest 4:3 rectangle centred in an output of that size; the rest are
// black bars.
constexpr Rect fit_4x3(int out_w, int out_h) {
  if (out_w <= 0 || out_h <= 0) return {};
  Rect r;
  if (static_cast<long long>(out_w) * 3 >= static_cast<long long>(out_h) * 4) {
    r.h = out_h;
    r.w = static_cast<int>((static_cast<long long>(out_h) * 4 + 1) / 3);  // nearest
    if (r.w > out_w) r.w = out_w;
  } else {
    r.w = out_w;
    r.h = static_cast<int>((static_cast<long long>(out_w) * 3 + 2) / 4);
    if (r.h > out_h) r.h = out_h;
  }
  r.x = (out_w - r.w) / 2;
  r.y = (out_h - r.h) / 2;
  return r;
}

// How the window enlarges the picture: sharp (the largest whole multiple
// per axis, then linear, filling the 4:3 area), integer (whole multiples
// only, black borders around), nearest (nearest neighbour, filling it).
enum class Scaling { Sharp, Integer, Nearest };

// Integer scaling's whole factor per axis for a picture of `source` in a
// 4:3 `area`: of the factors that fit, the pair whose picture comes nearest
// 4:3 (mode 13h's 320x200 at 4x5 is exactly 4:3); among those within 5 % of
// it, the largest picture. At least 1 each.
inline Size integer_factors(Size source, Size area) {
  if (source.w <= 0 || source.h <= 0) return {1, 1};
  const int most_x = area.w / source.w > 1 ? area.w / source.w : 1;
  const int most_y = area.h / source.h > 1 ? area.h / source.h : 1;
  constexpr double kNear = 0.05;
  Size best{1, 1};
  double best_error = 0;
  long long best_pixels = -1;
  bool best_near = false;
  for (int fy = 1; fy <= most_y; ++fy) {
    for (int fx = 1; fx <= most_x; ++fx) {
      const double aspect = static_cast<double>(fx) * source.w / (static_cast<double>(fy) * source.h);
      const double error = std::abs(std::log(aspect * 3.0 / 4.0));
      const bool near = error <= kNear;
      const long long pixels = static_cast<long long>(fx) * source.w * fy * source.h;
      const bool better = best_pixels < 0 || (near && !best_near) ||
                          (near && best_near && pixels > best_pixels) ||
                          (!near && !best_near && (error < best_error - 1e-12 ||
                                                   (std::abs(error - best_error) <= 1e-12 && pixels > best_pixels)));
      if (better) {
        best = {fx, fy};
        best_error = error;
        best_pixels = pixels;
        best_near = near;
      }
    }
  }
  return best;
}

// Where a picture of `source` is drawn in an output of `out`: sharp and
// nearest fill the 4:3 area; integer is centred in it at its whole factors
// (in an area smaller than the picture itself, it fills the area as sharp
// does: there is no whole factor to take).
inline Rect picture_rect(Scaling scaling, Size source, Size out) {
  const Rect area = fit_4x3(out.w, out.h);
  if (scaling != Scaling::Integer || area.w < source.w || area.h < source.h) return area;
  const Size f = integer_factors(source, {area.w, area.h});
  Rect r;
  r.w = source.w * f.w;
  r.h = source.h * f.h;
  r.x = area.x + (area.w - r.w) / 2;
  r.y = area.y + (area.h - r.h) / 2;
  return r;
}

// The size of the 4:3 screenshot: the native width times the whole factor
// that reaches at least 960 pixels, and three quarters of that in height.
constexpr Size screenshot_4x3_size(Size native) {
  if (native.w <= 0) return {};
  const int factor = (960 + native.w - 1) / native.w;
  const int w = native.w * factor;
  return {w, w * 3 / 4};
}

}  // namespace desktop
