// Turning an RGB picture into a show picture file that fits a byte budget:
// lay it out for the 320x200 screen, choose a 6-bit palette, and assign
// colour indices, row after row, so that the PackBits stream fits; then move the
// palette to the pixels the indices gave it, and choose the indices again.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "authoring/image_io.h"
#include "format/picture_file.h"

namespace authoring {

// The fitter's own names for the screen and palette of the picture file.
inline constexpr int kScreenWidth = format::screen_width;
inline constexpr int kScreenHeight = format::screen_height;
using Palette6 = format::Palette;

// The 8-bit value a 6-bit DAC value shows as, rounded.
inline constexpr uint8_t dac_to_8bit(uint8_t v6) { return static_cast<uint8_t>((v6 * 255 + 31) / 63); }
inline constexpr uint8_t to_dac(uint8_t v8) { return static_cast<uint8_t>((v8 * 63 + 127) / 255); }

// Where a picture of `width` x `height` goes on the screen: the part of it
// kept (all of it, unless cropped) and the block of the screen it is scaled
// into; the rest of the screen is the black of the bars.
struct ScreenLayout {
  double source_x = 0, source_y = 0, source_width = 0, source_height = 0;
  int x = 0, y = 0, width = kScreenWidth, height = kScreenHeight;
  bool as_is = false;  // 320x200, taken as laid out for the screen already
};
ScreenLayout screen_layout(int width, int height, bool crop);

// An image of exactly 320x200 is taken as laid out for the screen already.
// Any other is fitted into the 4:3 display (black bars, or cropped to fill
// when `crop`) and squashed to 320x200, which the display stretches back.
RgbImage fit_to_screen(const RgbImage& in, bool crop);

// Up to `max_colours` colours chosen by libimagequant at `speed` (1 slowest
// and best .. 10), rounded to the DAC's 6 bits; entries past them are black.
std::optional<Palette6> choose_palette(const RgbImage& screen, std::string& error, int max_colours = 256,
                                       int speed = 4);

// How the fitter weighs the difference between a pixel and a colour.
enum class ErrorMeasure {
  Rgb,  // red, green and blue alike: what PSNR counts
  Eye,  // brightness over colour, as the eye resolves detail in brightness far better
};

struct FitOptions {
  size_t budget = 16000;       // whole file, palette included
  bool smooth = false;         // carry part of each row's error to the next
  int candidates = 32;         // nearest palette entries considered per pixel
  int max_rounds = 8;          // index choices per starting palette, each after a palette refit
  int starts = 1;              // libimagequant palettes weighed as starts (1..4)
  bool runs_start = true;      // and a palette made for the runs (after them, searched first)
  ErrorMeasure measure = ErrorMeasure::Rgb;
  int threads = 2;             // the same result with any number
  bool keep_rounds = false;    // keep every round's palette and indices in the result
  std::optional<Palette6> palette;  // start from this palette alone instead
};

// One round of one start: the indices chosen for the round's palette, with
// the palette then refitted to them. Its file is as large as `bytes`.
struct FitRound {
  int start = 0;
  int round = 0;
  double lambda = 0;
  size_t bytes = 0;
  double psnr_db = 0;
  Palette6 palette{};            // only with keep_rounds
  std::vector<uint8_t> indices;  // only with keep_rounds
};

struct FitResult {
  std::vector<uint8_t> file;     // palette then PackBits stream
  std::vector<uint8_t> indices;  // 64,000 colour indices
  Palette6 palette{};
  double psnr_db = 0;
  double lambda = 0;
  int start = 0;                 // the starting palette that won: libimagequant's from 0, then the runs'
  std::vector<FitRound> rounds;  // in the order they ran
};

// Fails (empty optional, `error` set) when no assignment fits the budget.
std::optional<FitResult> fit_picture(const RgbImage& screen, const FitOptions& options, std::string& error);

// The palette refit between two index choices: each used colour moves to the
// mean of its pixels (in `measure`'s terms), rounded to the DAC's 6 bits, when
// that lowers its error; every unused entry is re-seeded at the mean of a run
// of pixels whose colour is furthest from them, the largest errors first. The
// indices, and so the file's size, stay as they are.
Palette6 refit_palette(const RgbImage& screen, const Palette6& palette, std::span<const uint8_t> indices,
                       ErrorMeasure measure = ErrorMeasure::Rgb);

// The palette's clustering between two index choices, with the runs of
// `indices` held (a run may change its colour, never its extent, so the
// file can only shrink): k-means over the runs' means, rounded to the DAC's
// 6 bits at every step or unrounded and rounded at the end, the better
// kept; then colours that serve little moved to split ones that serve a
// wide spread, when that lowers the error.
Palette6 recluster_palette(const RgbImage& screen, const Palette6& palette, std::vector<uint8_t>& indices,
                           ErrorMeasure measure = ErrorMeasure::Rgb);

// The file: palette, then the smallest PackBits stream of the indices.
std::vector<uint8_t> make_picture_file(const Palette6& palette, std::span<const uint8_t> indices);

// Decodes a picture file exactly as the show does into 320x200 RGB: the
// pixels a short stream never reaches stay black. False only when the file
// is too short to hold the palette.
bool picture_to_rgb(std::span<const uint8_t> file, RgbImage& out, std::string& error);

// The image as the 4:3 display shows it: 320x240.
RgbImage stretch_to_aspect(const RgbImage& screen);

// Peak signal-to-noise ratio over all channels, in dB.
double psnr(const RgbImage& a, const RgbImage& b);

}  // namespace authoring
