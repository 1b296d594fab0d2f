// kelvra's own demo show: eight pictures drawn and three pieces of music
// synthesised by this code, with nothing taken from elsewhere.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "authoring/image_io.h"
#include "authoring/picture_fit.h"

namespace authoring {

// The picture for slot 0..7 as drawn, anti-aliased, in full colour, laid
// out for the 320x200 screen (drawn for the 4:3 display, so circles are
// round there).
RgbImage demo_render(int slot);

// The same picture as a VGA artist hands it over: quantised to its own 256
// colours in the DAC's 6 bits, each pixel the nearest of them.
RgbImage demo_picture(int slot);

// A palette of our own (median cut), the same for the same picture.
Palette6 median_cut_palette(const RgbImage& img);

// Median cut, then a few rounds of moving each colour to the mean of the
// pixels nearest it.
Palette6 art_palette(const RgbImage& img);

// Each pixel's nearest palette entry.
std::vector<uint8_t> nearest_indices(const RgbImage& img, const Palette6& palette);

// Every pixel in the colour of its nearest palette entry, as shown.
RgbImage quantise_art(const RgbImage& img, const Palette6& palette);

// The picture's own colours when there are at most 256 of them, else a
// median cut palette.
Palette6 colours_of_art(const RgbImage& img);

// Music part 0 (the loop), 1 (its variation) or 2 (the break), -1..1 at
// 8000 Hz, made to be played in the show's order 0 0 0 1 1 0 0 0 2 2.
std::vector<float> demo_music(int part);

struct DemoFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Every file of the demo show. The same bytes every time.
std::vector<DemoFile> make_demo_show();
// Their names, in the same order, without making them.
std::vector<std::string> demo_show_file_names();

}  // namespace authoring
