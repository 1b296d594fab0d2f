// The picture laid out for the screen and as the 4:3 display shows it, its
// file and that file read back as the show reads it, and how far two
// pictures lie apart.
#include <algorithm>
#include <cmath>

#include "authoring/picture_fit.h"
#include "authoring/fit_space.h"
#include "authoring/packbits_encoder.h"
#include "format/packbits.h"

namespace authoring {
namespace {

using fit::kPixels;
using fit::sq;

// One axis of a resampling: box average when shrinking, linear when growing.
struct Tap {
  // The source sample's position on the axis, kept within the source by axis_taps, so
  // resample_into reads it without a bounds check.
  int index;
  float weight;
};

// Gives each output position the source samples it blends. The weights of a position add up to 1,
// so flat areas keep their level. The axes are worked out apart, so one may shrink while the other
// grows.
std::vector<std::vector<Tap>> axis_taps(double src_start, double src_len, int src_size, int out_size) {
  std::vector<std::vector<Tap>> taps(out_size);
  const double scale = src_len / out_size;
  for (int i = 0; i < out_size; ++i) {
    auto& t = taps[i];
    if (scale > 1.0) {
      // Output i covers the source from a to b, and each sample weighs by its overlap. At scale
      // 1.6, output 0 covers 0 to 1.6: the overlaps 1 and 0.6, divided by their total, become
      // 0.625 and 0.375.
      const double a = src_start + i * scale, b = a + scale;
      double total = 0;
      for (int s = static_cast<int>(std::floor(a)); s < static_cast<int>(std::ceil(b)); ++s) {
        const double w = std::min<double>(b, s + 1) - std::max<double>(a, s);
        if (w <= 0) continue;
        t.push_back({std::clamp(s, 0, src_size - 1), static_cast<float>(w)});
        total += w;
      }
      for (auto& tap : t) tap.weight = static_cast<float>(tap.weight / total);
    } else {
      // Pixel centres are lined up, hence the two halves. At scale 0.5, output 0 falls at -0.25,
      // between samples -1 and 0, and both clamp to the edge pixel; output 1 falls at 0.25 and
      // takes 0.75 of sample 0 and 0.25 of sample 1.
      const double x = src_start + (i + 0.5) * scale - 0.5;
      const int x0 = static_cast<int>(std::floor(x));
      const double f = x - x0;
      t.push_back({std::clamp(x0, 0, src_size - 1), static_cast<float>(1 - f)});
      t.push_back({std::clamp(x0 + 1, 0, src_size - 1), static_cast<float>(f)});
    }
  }
  return taps;
}

// Resamples the source rectangle into a w x h block of `out` at (ox, oy).
void resample_into(const RgbImage& in, double sx, double sy, double sw, double sh, RgbImage& out, int ox,
                   int oy, int w, int h) {
  const auto xt = axis_taps(sx, sw, in.width, w);
  const auto yt = axis_taps(sy, sh, in.height, h);
  // Rows are resampled across first, then down, with the values between kept as floats so that
  // rounding happens once. `out` must already be sized to hold the block; its pixels outside the
  // block are left alone.
  std::vector<float> rows(static_cast<size_t>(in.height) * w * 3, 0.f);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < w; ++x)
      for (const Tap& t : xt[x])
        for (int c = 0; c < 3; ++c)
          rows[(static_cast<size_t>(y) * w + x) * 3 + c] +=
              t.weight * in.rgb[(static_cast<size_t>(y) * in.width + t.index) * 3 + c];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        float v = 0;
        for (const Tap& t : yt[y]) v += t.weight * rows[(static_cast<size_t>(t.index) * w + x) * 3 + c];
        out.rgb[(static_cast<size_t>(oy + y) * out.width + ox + x) * 3 + c] =
            static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      }
}

}  // namespace

// Cropping trims the source rectangle and leaves the target size alone; otherwise the whole source
// is kept and the target shrinks, leaving bars. For 1920 x 1080, cropping takes the middle 1440
// columns from x = 240, while fitting uses three quarters of the screen's height.
ScreenLayout screen_layout(int width, int height, bool crop) {
  ScreenLayout l;
  // A picture already of the screen's size goes through pixel for pixel, whatever `crop` says.
  if (width == kScreenWidth && height == kScreenHeight) {
    l.source_width = width, l.source_height = height, l.as_is = true;
    return l;
  }
  const double aspect = static_cast<double>(width) / height;
  constexpr double kDisplay = 4.0 / 3.0;
  l.source_width = width, l.source_height = height;
  if (crop) {
    if (aspect > kDisplay) l.source_width = height * kDisplay, l.source_x = (width - l.source_width) / 2;
    else l.source_height = width / kDisplay, l.source_y = (height - l.source_height) / 2;
  } else if (aspect > kDisplay) {
    // At least one row remains, however wide the picture is.
    l.height = std::max(1, static_cast<int>(std::lround(kScreenHeight * kDisplay / aspect)));
  } else {
    l.width = std::max(1, static_cast<int>(std::lround(kScreenWidth * aspect / kDisplay)));
  }
  l.x = (kScreenWidth - l.width) / 2;
  l.y = (kScreenHeight - l.height) / 2;
  return l;
}

RgbImage fit_to_screen(const RgbImage& in, bool crop) {
  const ScreenLayout l = screen_layout(in.width, in.height, crop);
  if (l.as_is) return in;
  RgbImage out;
  out.width = kScreenWidth;
  out.height = kScreenHeight;
  // Filled with black first, since the resampling writes only its own block and the bars show what
  // is left.
  out.rgb.assign(static_cast<size_t>(kPixels) * 3, 0);
  resample_into(in, l.source_x, l.source_y, l.source_width, l.source_height, out, l.x, l.y, l.width, l.height);
  return out;
}

std::vector<uint8_t> make_picture_file(const Palette6& palette, std::span<const uint8_t> indices) {
  std::vector<uint8_t> file(palette.begin(), palette.end());
  const auto stream = encode_packbits(indices);
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

bool picture_to_rgb(std::span<const uint8_t> file, RgbImage& out, std::string& error) {
  // A whole palette also keeps the lookup below in range: index 255 ends at byte 767.
  if (file.size() < format::palette_bytes) {
    error = "shorter than the 768-byte palette";
    return false;
  }
  // What the show's decoder makes of it: the stream up to the 64 KiB a
  // buffer can hold, the pixels it never reaches left black.
  std::vector<uint8_t> frame(format::frame_window_bytes, 0);
  // The length is capped before the cast to 16 bits, where 65536 would wrap to 0.
  format::decode_picture_image(file.data(), static_cast<uint16_t>(std::min<size_t>(file.size(), 0xFFFF)), frame.data());
  out.width = kScreenWidth;
  out.height = kScreenHeight;
  out.rgb.resize(static_cast<size_t>(kPixels) * 3);
  // Only the low 6 bits of a palette byte count, so 127 reads as 63.
  for (int p = 0; p < kPixels; ++p)
    for (int c = 0; c < 3; ++c) out.rgb[static_cast<size_t>(p) * 3 + c] = dac_to_8bit(file[frame[p] * 3 + c] & 63);
  return true;
}

RgbImage stretch_to_aspect(const RgbImage& screen) {
  RgbImage out;
  out.width = screen.width;
  // Six rows for every five, so 200 rows become 240; the width is unchanged, so columns are copied
  // exactly.
  out.height = screen.height * 6 / 5;
  out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
  resample_into(screen, 0, 0, screen.width, screen.height, out, 0, 0, out.width, out.height);
  return out;
}

double psnr(const RgbImage& a, const RgbImage& b) {
  double e = 0;
  const size_t n = std::min(a.rgb.size(), b.rgb.size());
  for (size_t i = 0; i < n; ++i) e += sq(a.rgb[i] - b.rgb[i]);
  const double mse = n ? e / n : 0;
  // No difference, or nothing to compare, gives 99 in place of a division by zero. A mean squared
  // error of 1 gives about 48.1 dB.
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace authoring
