// Where the picture goes in the window: the 4:3 area of a CRT. (How it is
// scaled into it: media/sharp_axis.h.)
#pragma once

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

// The size of the 4:3 screenshot: the native width times the whole factor
// that reaches at least 960 pixels, and three quarters of that in height.
constexpr Size screenshot_4x3_size(Size native) {
  if (native.w <= 0) return {};
  const int factor = (960 + native.w - 1) / native.w;
  const int w = native.w * factor;
  return {w, w * 3 / 4};
}

}  // namespace desktop
