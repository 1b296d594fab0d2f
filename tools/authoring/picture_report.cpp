/*
 * Measures a fitted picture and words what was done to it. report_picture decodes the finished
 * file with picture_to_rgb and compares the pixels with the wanted ones by psnr and ssim, so the
 * figures cover what the file decodes to. ssim turns both images into luma and blurs them, their
 * squares and their product with window_means. describe_layout works apart from this, from the
 * picture's size alone, and asks screen_layout for the same numbers that it puts into sentences.
 */
#include "authoring/picture_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace authoring {
namespace {

std::vector<float> luma(const RgbImage& img) {
  std::vector<float> y(static_cast<size_t>(img.width) * img.height);
  for (size_t p = 0; p < y.size(); ++p)
    y[p] = 0.299f * img.rgb[p * 3] + 0.587f * img.rgb[p * 3 + 1] + 0.114f * img.rgb[p * 3 + 2];
  return y;
}

// The image filtered by the separable Gaussian window, at the centres of the
// windows that lie wholly inside (w - 10 by h - 10 values).
std::vector<float> window_means(const std::vector<float>& v, int w, int h, const std::array<float, 11>& g) {
  // An 11-wide window fits w - 10 times across, so 320x200 gives 310x190 values. Both sides must
  // be at least 11, which ssim checks before it calls.
  const int ow = w - 10, oh = h - 10;
  // The row pass keeps all h rows, because the column pass reads ten rows below each output row,
  // up to row h - 1.
  std::vector<float> rows(static_cast<size_t>(h) * ow);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < ow; ++x) {
      float s = 0;
      for (int i = 0; i < 11; ++i) s += g[i] * v[static_cast<size_t>(y) * w + x + i];
      rows[static_cast<size_t>(y) * ow + x] = s;
    }
  std::vector<float> out(static_cast<size_t>(oh) * ow);
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) {
      float s = 0;
      for (int i = 0; i < 11; ++i) s += g[i] * rows[static_cast<size_t>(y + i) * ow + x];
      out[static_cast<size_t>(y) * ow + x] = s;
    }
  return out;
}

std::string size_text(double width, double height) {
  return std::to_string(std::lround(width)) + "x" + std::to_string(std::lround(height));
}

// "the top and bottom, 25 and 25 of the screen's 200 rows"; "" when both are 0.
std::string sides(long first, long second, const char* first_side, const char* second_side, const char* of) {
  // A side of 0 is left out along with its number: 0 and 25 name only the second side and "25",
  // while 25 and 25 name both.
  if (first == 0 && second == 0) return "";
  std::string where = first == 0 ? std::string("the ") + second_side
                      : second == 0 ? std::string("the ") + first_side
                                    : std::string("the ") + first_side + " and " + second_side;
  std::string amount = first == 0 || second == 0 ? std::to_string(first + second)
                                                 : std::to_string(first) + " and " + std::to_string(second);
  return where + ", " + amount + " " + of;
}

}  // namespace

std::vector<std::string> describe_layout(int width, int height, int orientation, bool crop) {
  std::vector<std::string> lines;
  const std::string turned = orientation_words(orientation);
  // EXIF orientations 5 to 8 swap width and height, so for these the line also gives the size
  // after turning.
  const bool quarter = orientation >= 5 && orientation <= 8;
  if (!turned.empty())
    lines.push_back(turned + " as its EXIF orientation says" + (quarter ? ", to " + size_text(width, height) : ""));
  const ScreenLayout l = screen_layout(width, height, crop);
  if (l.as_is) {
    lines.push_back(size_text(width, height) + ", taken as laid out for the screen: not scaled");
    return lines;
  }
  const long left = std::lround(l.source_x), top = std::lround(l.source_y);
  const long right = std::lround(width - l.source_x - l.source_width);
  const long bottom = std::lround(height - l.source_y - l.source_height);
  // Rows are tried first and columns only if no rows were cut, so one line names one direction.
  // The bars below follow the same order.
  std::string cut = sides(top, bottom, "top", "bottom", "rows");
  if (cut.empty()) cut = sides(left, right, "left", "right", "columns");
  if (!cut.empty()) lines.push_back("cropped to 4:3 at " + cut + " of its " + size_text(width, height));
  // A block at y = 25 that is 150 high leaves 200 - 25 - 150 = 25 rows below it.
  std::string bars = sides(l.y, kScreenHeight - l.y - l.height, "top", "bottom", "of the screen's 200 rows");
  if (bars.empty()) bars = sides(l.x, kScreenWidth - l.x - l.width, "left", "right", "of the screen's 320 columns");
  if (!bars.empty()) lines.push_back("black bars at " + bars + ", to keep its shape (--crop fills the screen)");
  lines.push_back("scaled from " + size_text(l.source_width, l.source_height) + " to " +
                  size_text(l.width, l.height) +
                  (bars.empty() ? ", which the display stretches back to 4:3" : " between the bars"));
  return lines;
}

double ssim(const RgbImage& a, const RgbImage& b) {
  // 0 here means that nothing could be compared: the sizes differ, or no whole window fits.
  if (a.width != b.width || a.height != b.height || a.width < 11 || a.height < 11) return 0;
  std::array<float, 11> g;
  float total = 0;
  for (int i = 0; i < 11; ++i) total += g[i] = std::exp(-(i - 5) * (i - 5) / (2 * 1.5f * 1.5f));
  // With weights that sum to 1, a flat area keeps its value, and the variances below come out on
  // the luma's own scale.
  for (float& v : g) v /= total;
  const auto ya = luma(a), yb = luma(b);
  std::vector<float> aa(ya.size()), bb(ya.size()), ab(ya.size());
  // The blurred squares and product give the local variances and covariance, as mean(x*x) -
  // mean(x)^2 and mean(x*y) - mean(x)*mean(y).
  for (size_t i = 0; i < ya.size(); ++i) aa[i] = ya[i] * ya[i], bb[i] = yb[i] * yb[i], ab[i] = ya[i] * yb[i];
  const int w = a.width, h = a.height;
  const auto ma = window_means(ya, w, h, g), mb = window_means(yb, w, h, g);
  const auto saa = window_means(aa, w, h, g), sbb = window_means(bb, w, h, g), sab = window_means(ab, w, h, g);
  // These keep the quotient finite where both images are flat and black: it becomes c1*c2 /
  // (c1*c2) = 1.
  constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  double sum = 0;
  for (size_t i = 0; i < ma.size(); ++i) {
    const double mx = ma[i], my = mb[i];
    const double vx = saa[i] - mx * mx, vy = sbb[i] - my * my, cxy = sab[i] - mx * my;
    sum += ((2 * mx * my + c1) * (2 * cxy + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2));
  }
  return sum / static_cast<double>(ma.size());
}

int colours_used(const Palette6& palette, std::span<const uint8_t> indices) {
  std::array<bool, 256> used{};
  for (uint8_t i : indices) used[i] = true;
  std::vector<uint32_t> colours;
  // Each 6-bit channel gets its own bits of one number, so equal colours in different entries
  // become equal numbers. Sorting puts them side by side, as std::unique needs.
  for (int i = 0; i < 256; ++i)
    if (used[i]) colours.push_back((palette[3 * i] << 12) | (palette[3 * i + 1] << 6) | palette[3 * i + 2]);
  std::sort(colours.begin(), colours.end());
  return static_cast<int>(std::unique(colours.begin(), colours.end()) - colours.begin());
}

PictureReport report_picture(const RgbImage& wanted, const FitResult& fit, size_t budget, double seconds) {
  PictureReport r;
  RgbImage shown;
  std::string error;
  // If the file is too short to hold a palette, both figures stay 0 and the rest of the report is
  // still filled in.
  if (picture_to_rgb(fit.file, shown, error)) {
    r.psnr_db = psnr(wanted, shown);
    r.ssim = ssim(wanted, shown);
  }
  r.colours = colours_used(fit.palette, fit.indices);
  r.bytes = fit.file.size();
  r.budget = budget;
  r.seconds = seconds;
  return r;
}

std::string format_report(const PictureReport& r) {
  char text[256];
  std::snprintf(text, sizeof text,
                "SSIM     %.4f\ncolours  %d\ntime     %.2f s\n", r.ssim, r.colours, r.seconds);
  return text;
}

}  // namespace authoring
