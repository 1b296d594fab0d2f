// Turning an RGB picture into a show picture file that fits a byte budget:
// lay it out for the 320x200 screen, choose a 6-bit palette, and assign
// colour indices row by row so that the PackBits stream fits.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "authoring/image_io.h"

namespace authoring {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;

// 256 colours, red green blue, each 0..63 as the VGA DAC takes them.
using Palette6 = std::array<uint8_t, 768>;

// The 8-bit value a 6-bit DAC value shows as, rounded.
inline constexpr uint8_t dac_to_8bit(uint8_t v6) { return static_cast<uint8_t>((v6 * 255 + 31) / 63); }
inline constexpr uint8_t to_dac(uint8_t v8) { return static_cast<uint8_t>((v8 * 63 + 127) / 255); }

// An image of exactly 320x200 is taken as laid out for the screen already.
// Any other is fitted into the 4:3 display (black bars, or cropped to fill
// when `crop`) and squashed to 320x200, which the display stretches back.
RgbImage fit_to_screen(const RgbImage& in, bool crop);

// 256 colours chosen by libimagequant, rounded to the DAC's 6 bits.
std::optional<Palette6> choose_palette(const RgbImage& screen, std::string& error);

struct FitOptions {
  size_t budget = 16000;       // whole file, palette included
  bool smooth = false;         // carry part of each row's error to the next
  int candidates = 16;         // nearest palette entries considered per pixel
  int palette_rounds = 1;      // palette refinements after an assignment
  std::optional<Palette6> palette;  // start from this palette instead of choosing one
};

struct FitResult {
  std::vector<uint8_t> file;     // palette then PackBits stream
  std::vector<uint8_t> indices;  // 64,000 colour indices
  Palette6 palette{};
  double psnr_db = 0;
  double lambda = 0;
};

// Fails (empty optional, `error` set) when no assignment fits the budget.
std::optional<FitResult> fit_picture(const RgbImage& screen, const FitOptions& options, std::string& error);

// The file: palette, then the smallest PackBits stream of the indices.
std::vector<uint8_t> make_picture_file(const Palette6& palette, std::span<const uint8_t> indices);

// Decodes a picture file exactly as the show does into 320x200 RGB.
// False when the stream ends before 64,000 pixels.
bool picture_to_rgb(std::span<const uint8_t> file, RgbImage& out, std::string& error);

// The image as the 4:3 display shows it: 320x240.
RgbImage stretch_to_aspect(const RgbImage& screen);

// Peak signal-to-noise ratio over all channels, in dB.
double psnr(const RgbImage& a, const RgbImage& b);

}  // namespace authoring
