// What an author wants to know about a packed picture: how close it is to
// what was asked for, how many colours and bytes it spends, how long it took.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "authoring/image_io.h"
#include "authoring/picture_fit.h"

namespace authoring {

// Mean structural similarity of the two images' luma (BT.601), over 11x11
// Gaussian windows (sigma 1.5) that lie wholly inside: 1 for equal images.
double ssim(const RgbImage& a, const RgbImage& b);

// The different colours that the indices use (two entries with the same
// colour count once).
int colours_used(const Palette6& palette, std::span<const uint8_t> indices);

struct PictureReport {
  double psnr_db = 0;
  double ssim = 0;
  int colours = 0;
  size_t bytes = 0;
  size_t budget = 0;
  double seconds = 0;
};

// What is done to a picture on its way to the screen, one line each: turned
// as its EXIF `orientation` says (to `width` x `height`, its size as it
// shows), taken as it is, cropped or given bars (which sides, how many
// pixels), scaled from what size to what.
std::vector<std::string> describe_layout(int width, int height, int orientation, bool crop);

// `wanted` is the 320x200 picture the fit was asked for.
PictureReport report_picture(const RgbImage& wanted, const FitResult& fit, size_t budget, double seconds);

// One line per figure, for the terminal, besides the PSNR and the bytes
// that pack-picture's own line gives.
std::string format_report(const PictureReport& r);

}  // namespace authoring
