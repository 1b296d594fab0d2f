// kelvra's own demo show: eight pictures drawn and three pieces of music
// synthesised by this code, with nothing taken from elsewhere.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "authoring/image_io.h"
#include "authoring/picture_fit.h"

namespace authoring {

// The picture for slot 0..7, laid out for the 320x200 screen (drawn for the
// 4:3 display, so circles are round there).
RgbImage demo_picture(int slot);

// A palette of our own (median cut), the same for the same picture.
Palette6 median_cut_palette(const RgbImage& img);

// Music part 0 (the loop), 1 (its variation) or 2 (the break), -1..1 at
// 8000 Hz, made to be played in the show's order 0 0 0 1 1 0 0 0 2 2.
std::vector<float> demo_music(int part);

struct DemoFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Every file of the demo show. The same bytes every time.
std::vector<DemoFile> make_demo_show();

}  // namespace authoring
