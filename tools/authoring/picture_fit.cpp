#include "authoring/picture_fit.h"

#include <libimagequant.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "authoring/packbits_encoder.h"
#include "picture/packbits.h"

namespace authoring {
namespace {

constexpr int kPixels = kScreenWidth * kScreenHeight;

// One axis of a resampling: box average when shrinking, linear when growing.
struct Tap {
  int index;
  float weight;
};

std::vector<std::vector<Tap>> axis_taps(double src_start, double src_len, int src_size, int out_size) {
  std::vector<std::vector<Tap>> taps(out_size);
  const double scale = src_len / out_size;
  for (int i = 0; i < out_size; ++i) {
    auto& t = taps[i];
    if (scale > 1.0) {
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

int sq(int v) { return v * v; }

struct Rgb8 {
  int r, g, b;
};

std::array<Rgb8, 256> shown_colours(const Palette6& p) {
  std::array<Rgb8, 256> c;
  for (int i = 0; i < 256; ++i)
    c[i] = {dac_to_8bit(p[3 * i]), dac_to_8bit(p[3 * i + 1]), dac_to_8bit(p[3 * i + 2])};
  return c;
}

// The k palette entries nearest to every pixel, nearest first.
std::vector<uint8_t> nearest_candidates(const RgbImage& img, const std::array<Rgb8, 256>& pal, int k) {
  std::vector<uint8_t> cand(static_cast<size_t>(kPixels) * k);
  std::vector<std::pair<int, int>> d(256);
  for (int p = 0; p < kPixels; ++p) {
    const uint8_t* px = &img.rgb[static_cast<size_t>(p) * 3];
    for (int i = 0; i < 256; ++i)
      d[i] = {sq(px[0] - pal[i].r) + sq(px[1] - pal[i].g) + sq(px[2] - pal[i].b), i};
    std::partial_sort(d.begin(), d.begin() + k, d.end());
    for (int j = 0; j < k; ++j) cand[static_cast<size_t>(p) * k + j] = static_cast<uint8_t>(d[j].second);
  }
  return cand;
}

// Row by row, the indices that minimise squared error + lambda x runs, exact
// over each pixel's states: its nearest colours plus the cheapest states of
// the pixel before, so that a run can go on through pixels whose nearest
// colours it is not among. A row's first pixel continues the run that ends
// the row above, since the stream runs across row ends.
std::vector<uint8_t> assign(const RgbImage& img, const std::array<Rgb8, 256>& pal,
                            const std::vector<uint8_t>& cand, int k, double lambda, bool smooth) {
  constexpr float kCarry = 0.5f;  // the share of a row's error the next row takes
  const int carried = std::max(2, k / 2);
  const int width = k + carried;
  std::vector<uint8_t> out(kPixels);
  std::vector<float> target(static_cast<size_t>(kScreenWidth) * 3);
  std::vector<float> carry(static_cast<size_t>(kScreenWidth) * 3, 0.f);
  std::vector<double> prev(width), cur(width);
  std::vector<uint8_t> states(static_cast<size_t>(kScreenWidth) * width);  // palette index of each state
  std::vector<int> count(kScreenWidth);
  std::vector<uint8_t> back(static_cast<size_t>(kScreenWidth) * width);
  std::vector<int> order(width);
  std::array<int, 256> slot_of;  // state of a palette index at x-1, or -1
  std::array<bool, 256> taken{};
  slot_of.fill(-1);
  int last = -1;  // index that ends the row above
  for (int y = 0; y < kScreenHeight; ++y) {
    const size_t row = static_cast<size_t>(y) * kScreenWidth;
    for (int i = 0; i < kScreenWidth * 3; ++i)
      target[i] = std::clamp(img.rgb[row * 3 + i] + (smooth ? carry[i] : 0.f), 0.f, 255.f);
    auto err = [&](int x, int idx) {
      const float* t = &target[static_cast<size_t>(x) * 3];
      const float dr = t[0] - pal[idx].r, dg = t[1] - pal[idx].g, db = t[2] - pal[idx].b;
      return static_cast<double>(dr * dr + dg * dg + db * db);
    };
    {
      const uint8_t* c0 = &cand[row * k];
      int n = 0;
      for (int j = 0; j < k; ++j) states[n] = c0[j], prev[n] = err(0, c0[j]) + (c0[j] == last ? 0.0 : lambda), ++n;
      if (last >= 0 && std::find(c0, c0 + k, last) == c0 + k) states[n] = static_cast<uint8_t>(last), prev[n] = err(0, last), ++n;
      count[0] = n;
    }
    for (int x = 1; x < kScreenWidth; ++x) {
      const int np = count[x - 1];
      const uint8_t* sp = &states[static_cast<size_t>(x - 1) * width];
      uint8_t* sc = &states[static_cast<size_t>(x) * width];
      const uint8_t* cc = &cand[(row + x) * k];
      // This pixel's states: its nearest colours, then the cheapest states
      // of the pixel before that are not among them.
      int n = 0;
      for (int j = 0; j < k; ++j) sc[n++] = cc[j], taken[cc[j]] = true;
      int best = 0;
      for (int j = 1; j < np; ++j)
        if (prev[j] < prev[best]) best = j;
      // A state that costs lambda more than the best can never win: a new
      // run from the best is as cheap. Only the others are worth carrying.
      int live = 0;
      for (int j = 0; j < np; ++j)
        if (prev[j] < prev[best] + lambda && !taken[sp[j]]) order[live++] = j;
      if (live > carried)
        std::partial_sort(order.begin(), order.begin() + carried, order.begin() + live,
                          [&](int a, int b) { return prev[a] < prev[b]; });
      for (int j = 0; j < std::min(live, carried); ++j) sc[n++] = sp[order[j]], taken[sp[order[j]]] = true;
      for (int j = 0; j < n; ++j) taken[sc[j]] = false;
      count[x] = n;
      for (int j = 0; j < np; ++j) slot_of[sp[j]] = j;
      const double change = prev[best] + lambda;
      for (int j = 0; j < n; ++j) {
        const int s = slot_of[sc[j]];
        double c = change;
        int from = best;
        if (s >= 0 && prev[s] <= change) c = prev[s], from = s;
        cur[j] = c + err(x, sc[j]);
        back[static_cast<size_t>(x) * width + j] = static_cast<uint8_t>(from);
      }
      for (int j = 0; j < np; ++j) slot_of[sp[j]] = -1;
      std::swap(prev, cur);
    }
    int j = 0;
    for (int i = 1; i < count[kScreenWidth - 1]; ++i)
      if (prev[i] < prev[j]) j = i;
    for (int x = kScreenWidth - 1; x >= 0; --x) {
      out[row + x] = states[static_cast<size_t>(x) * width + j];
      if (x > 0) j = back[static_cast<size_t>(x) * width + j];
    }
    last = out[row + kScreenWidth - 1];
    if (smooth)
      for (int x = 0; x < kScreenWidth; ++x) {
        const Rgb8& p = pal[out[row + x]];
        const int v[3] = {p.r, p.g, p.b};
        for (int c = 0; c < 3; ++c) carry[x * 3 + c] = kCarry * (target[x * 3 + c] - v[c]);
      }
  }
  return out;
}

double squared_error(const RgbImage& img, const std::array<Rgb8, 256>& pal, const std::vector<uint8_t>& idx) {
  double e = 0;
  for (int p = 0; p < kPixels; ++p) {
    const uint8_t* px = &img.rgb[static_cast<size_t>(p) * 3];
    const Rgb8& c = pal[idx[p]];
    e += sq(px[0] - c.r) + sq(px[1] - c.g) + sq(px[2] - c.b);
  }
  return e;
}

double psnr_of(double squared_error) {
  const double mse = squared_error / (3.0 * kPixels);
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Moves every used colour to the mean of its pixels. The indices, and so the
// file's size, stay as they are.
Palette6 refine_palette(const RgbImage& img, const Palette6& pal, const std::vector<uint8_t>& idx) {
  std::array<std::array<double, 4>, 256> sum{};
  for (int p = 0; p < kPixels; ++p) {
    auto& s = sum[idx[p]];
    for (int c = 0; c < 3; ++c) s[c] += img.rgb[static_cast<size_t>(p) * 3 + c];
    s[3] += 1;
  }
  Palette6 out = pal;
  for (int i = 0; i < 256; ++i) {
    if (sum[i][3] == 0) continue;
    for (int c = 0; c < 3; ++c) {
      const double mean = sum[i][c] / sum[i][3];
      // The 6-bit value whose shown colour is nearest the mean.
      int best = to_dac(static_cast<uint8_t>(std::lround(mean)));
      for (int v = std::max(0, best - 1); v <= std::min(63, best + 1); ++v)
        if (std::abs(dac_to_8bit(static_cast<uint8_t>(v)) - mean) < std::abs(dac_to_8bit(static_cast<uint8_t>(best)) - mean))
          best = v;
      out[3 * i + c] = static_cast<uint8_t>(best);
    }
  }
  return out;
}

struct Trial {
  std::vector<uint8_t> indices;
  size_t bytes = 0;
  double error = 0;
  double lambda = 0;
};

// Bisects lambda (on a log scale) for the least error whose file fits.
std::optional<Trial> search_lambda(const RgbImage& img, const Palette6& palette, const FitOptions& o) {
  const auto pal = shown_colours(palette);
  const int k = std::clamp(o.candidates, 1, 256);
  const auto cand = nearest_candidates(img, pal, k);
  std::optional<Trial> best;
  auto attempt = [&](double lambda) {
    Trial t;
    t.lambda = lambda;
    t.indices = assign(img, pal, cand, k, lambda, o.smooth);
    t.bytes = picture_palette_bytes + packbits_size(t.indices);
    t.error = squared_error(img, pal, t.indices);
    const bool fits = t.bytes <= o.budget;
    if (fits && (!best || t.error < best->error)) best = t;
    return fits;
  };
  if (attempt(0)) return best;
  double lo = 0, hi = 64;
  while (!attempt(hi)) {
    lo = hi;
    hi *= 4;
    if (hi > 1e12) return best;  // only a far smaller file than any stream allows
  }
  for (int i = 0; i < 14; ++i) {
    const double mid = lo == 0 ? hi / 4 : std::sqrt(lo * hi);
    if (attempt(mid)) hi = mid;
    else lo = mid;
    if (hi - lo < 5e-3 * hi) break;
  }
  return best;
}

}  // namespace

RgbImage fit_to_screen(const RgbImage& in, bool crop) {
  if (in.width == kScreenWidth && in.height == kScreenHeight) return in;
  RgbImage out;
  out.width = kScreenWidth;
  out.height = kScreenHeight;
  out.rgb.assign(static_cast<size_t>(kPixels) * 3, 0);
  const double aspect = static_cast<double>(in.width) / in.height;
  constexpr double kDisplay = 4.0 / 3.0;
  double sx = 0, sy = 0, sw = in.width, sh = in.height;
  int w = kScreenWidth, h = kScreenHeight;
  if (crop) {
    if (aspect > kDisplay) sw = in.height * kDisplay, sx = (in.width - sw) / 2;
    else sh = in.width / kDisplay, sy = (in.height - sh) / 2;
  } else if (aspect > kDisplay) {
    h = std::max(1, static_cast<int>(std::lround(kScreenHeight * kDisplay / aspect)));
  } else {
    w = std::max(1, static_cast<int>(std::lround(kScreenWidth * aspect / kDisplay)));
  }
  resample_into(in, sx, sy, sw, sh, out, (kScreenWidth - w) / 2, (kScreenHeight - h) / 2, w, h);
  return out;
}

std::optional<Palette6> choose_palette(const RgbImage& screen, std::string& error) {
  std::vector<uint8_t> rgba(static_cast<size_t>(screen.width) * screen.height * 4);
  for (size_t p = 0; p < rgba.size() / 4; ++p) {
    for (int c = 0; c < 3; ++c) rgba[p * 4 + c] = screen.rgb[p * 3 + c];
    rgba[p * 4 + 3] = 255;
  }
  liq_attr* attr = liq_attr_create();
  liq_set_max_colors(attr, 256);
  liq_set_speed(attr, 4);
  liq_image* img = liq_image_create_rgba(attr, rgba.data(), screen.width, screen.height, 0);
  liq_result* res = nullptr;
  std::optional<Palette6> out;
  if (img && liq_image_quantize(img, attr, &res) == LIQ_OK) {
    const liq_palette* lp = liq_get_palette(res);
    Palette6 p{};
    for (unsigned i = 0; i < lp->count && i < 256; ++i) {
      p[3 * i] = to_dac(lp->entries[i].r);
      p[3 * i + 1] = to_dac(lp->entries[i].g);
      p[3 * i + 2] = to_dac(lp->entries[i].b);
    }
    out = p;
  } else {
    error = "libimagequant could not choose a palette";
  }
  if (res) liq_result_destroy(res);
  if (img) liq_image_destroy(img);
  liq_attr_destroy(attr);
  return out;
}

std::vector<uint8_t> make_picture_file(const Palette6& palette, std::span<const uint8_t> indices) {
  std::vector<uint8_t> file(palette.begin(), palette.end());
  const auto stream = encode_packbits(indices);
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

std::optional<FitResult> fit_picture(const RgbImage& screen, const FitOptions& o, std::string& error) {
  if (screen.width != kScreenWidth || screen.height != kScreenHeight) {
    error = "the picture must be laid out at 320x200 first";
    return std::nullopt;
  }
  Palette6 palette;
  if (o.palette) {
    palette = *o.palette;
  } else {
    auto p = choose_palette(screen, error);
    if (!p) return std::nullopt;
    palette = *p;
  }
  std::optional<Trial> best;
  Palette6 best_palette = palette;
  for (int round = 0; round <= std::max(0, o.palette_rounds); ++round) {
    auto t = search_lambda(screen, palette, o);
    if (!t) break;
    // Moving colours to their pixels' means keeps the size and lowers the error.
    const Palette6 refined = refine_palette(screen, palette, t->indices);
    const double refined_error = squared_error(screen, shown_colours(refined), t->indices);
    if (refined_error < t->error) t->error = refined_error, palette = refined;
    if (!best || t->error < best->error) best = t, best_palette = palette;
  }
  if (!best) {
    error = "no picture fits " + std::to_string(o.budget) + " bytes (the palette alone takes 768)";
    return std::nullopt;
  }
  FitResult r;
  r.indices = best->indices;
  r.palette = best_palette;
  r.file = make_picture_file(best_palette, r.indices);
  r.lambda = best->lambda;
  r.psnr_db = psnr_of(best->error);
  if (r.file.size() > o.budget) {  // the encoder, not the estimate, has the last word
    error = "internal: encoded file of " + std::to_string(r.file.size()) + " bytes passes the budget";
    return std::nullopt;
  }
  return r;
}

bool picture_to_rgb(std::span<const uint8_t> file, RgbImage& out, std::string& error) {
  if (file.size() < picture_palette_bytes) {
    error = "shorter than the 768-byte palette";
    return false;
  }
  if (file.size() > 0xFFFF) {
    error = "larger than 64 KiB, which the show cannot load";
    return false;
  }
  std::vector<uint8_t> frame(frame_window_bytes, 0);
  const uint32_t n = decode_picture_image(file.data(), static_cast<uint16_t>(file.size()), frame.data());
  if (n < picture_pixels) {
    error = "the image ends after " + std::to_string(n) + " of 64000 pixels";
    return false;
  }
  out.width = kScreenWidth;
  out.height = kScreenHeight;
  out.rgb.resize(static_cast<size_t>(kPixels) * 3);
  for (int p = 0; p < kPixels; ++p)
    for (int c = 0; c < 3; ++c) out.rgb[static_cast<size_t>(p) * 3 + c] = dac_to_8bit(file[frame[p] * 3 + c] & 63);
  return true;
}

RgbImage stretch_to_aspect(const RgbImage& screen) {
  RgbImage out;
  out.width = screen.width;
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
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace authoring
