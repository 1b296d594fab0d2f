// A contact sheet of a show folder: the whole show at a glance. The eight
// pictures as the screen shows them when their fade-in ends, at 4:3, each
// labelled with its slot, its buffer, the colours it uses and its size; then
// the three samples' lengths and the order the show plays them in.
#pragma once
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "authoring/image_io.h"
#include "format/show_files.h"

namespace authoring {

struct SheetRect {
  int x = 0, y = 0, w = 0, h = 0;
};

struct SheetLayout {
  int width = 0, height = 0;
  std::array<SheetRect, format::picture_count> pictures;  // 320x240 each, slots left to right, then down
  std::array<SheetRect, format::picture_count> labels;    // under each picture
  SheetRect samples;  // the samples and the play order, under all
};

// Where everything goes; the same for every show.
SheetLayout sheet_layout();

struct SheetPicture {
  std::optional<RgbImage> shown;  // 320x200 at the end of the fade-in; none when it cannot be shown
  std::string problem;            // why not
  size_t bytes = 0;
  int colours = 0;
};

struct SheetSample {
  bool present = false;
  size_t samples = 0;   // what the D/A path plays
  uint32_t rate_hz = 0;  // what the sound card plays it at
};

// The label under a picture, one string per line.
std::vector<std::string> picture_label(int slot, const SheetPicture& p);

// The lines of the samples' strip: each sample's length, then the play order
// on the D/A path and on the sound card path.
std::vector<std::string> sample_lines(const std::array<SheetSample, format::sample_count>& samples);

// The palette a picture ends its fade-in on: red and green at their targets,
// blue one advance short (a blue of 63 stays at 62).
void faded_in_palette(const uint8_t* target, uint8_t* shown);

RgbImage draw_contact_sheet(const std::array<SheetPicture, format::picture_count>& pictures,
                            const std::array<SheetSample, format::sample_count>& samples);

// Reads the show's files from `dir` (names matched without regard to case).
RgbImage make_contact_sheet(const std::filesystem::path& dir);

}  // namespace authoring
