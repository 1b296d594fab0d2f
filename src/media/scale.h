// Scaling for a 4:3 display, as the window and the screenshots show it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/image.h"
#include "media/sharp_axis.h"

namespace media {

// Sharp: nearest neighbour up to the largest whole multiple that fits, then
// linear to exactly width x height.
RgbImage scale_sharp(const RgbImage& image, int width, int height);

// scale_sharp for many RGB pictures of one size, as a recording needs: the
// blend positions are worked out once and the rows blended many bytes at a
// time. Gives exactly the bytes scale_sharp gives.
class RgbSharpScaler {
 public:
  RgbSharpScaler(int source_width, int source_height, int width, int height);
  int source_width() const { return source_width_; }
  int source_height() const { return source_height_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // `source`: source_width x source_height RGB; `out`: height rows of
  // width RGB pixels, `out_stride` bytes apart (a part of a larger picture).
  void scale(const uint8_t* source, uint8_t* out, size_t out_stride);

 private:
  void blend_across(const uint8_t* row, uint8_t* out) const;

  int source_width_, source_height_, width_, height_;
  std::vector<sharp::Tap> xs_, ys_;
  bool across_is_repetition_;      // every column a copy of one source column
  void (*repeat_)(const uint8_t*, uint8_t*, int) = nullptr;  // for a whole multiple across
  std::vector<uint8_t> rows_;      // source rows, each taken across to the output's width
  std::vector<uint8_t> row_used_;  // which source rows any output row reads
};

}  // namespace media
