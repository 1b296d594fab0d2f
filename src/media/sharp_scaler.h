// The window's sharp scaler: a palette picture straight into 32-bit pixels
// of the window's own layout, in one pass over the destination.
//
// A palette fade changes every pixel of every frame, so the scaler does per
// frame only what the frame needs: each source row is looked up and scaled
// across once (a whole multiple is a plain lookup), and each destination row
// is either a copy of such a row or a blend of two, byte by byte with one
// weight for the row, which the compiler turns into vector instructions.
// The taps are made once per window size. The pixels are exactly
// scale_sharp's (media/sharp_axis.h).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/image.h"

namespace media {

// The 256 colours as destination pixels. Each of a pixel's four bytes is
// blended on its own, so any layout with one byte per channel works.
using Palette32 = std::array<uint32_t, 256>;

// The palette in a layout given by each channel's bit position; `rest` is
// or-ed into every pixel (an opaque alpha, for instance).
Palette32 pack_palette(const IndexedImage& image, int red_shift, int green_shift, int blue_shift, uint32_t rest = 0);

class SharpScaler {
 public:
  // Sizes to scale between; the taps are made only when they change. With
  // `nearest`, each pixel is the source pixel under its centre instead
  // (sharp::nearest_axis_taps).
  void plan(int source_w, int source_h, int dest_w, int dest_h, bool nearest = false);
  int dest_w() const { return dest_w_; }
  int dest_h() const { return dest_h_; }

  // `image` must have the planned source size. Writes dest_h rows of dest_w
  // pixels, `pitch_bytes` apart.
  void scale(const IndexedImage& image, const Palette32& palette, uint32_t* dest, ptrdiff_t pitch_bytes);

 private:
  const uint32_t* across(int source_row);

  int source_w_ = 0, source_h_ = 0, dest_w_ = 0, dest_h_ = 0;
  bool nearest_ = false;
  // The destination columns from left to right: runs of copies of one
  // source column (weight 0) and single blends of two.
  struct Span {
    int first = 0, second = 0;
    uint16_t weight = 0;
    int count = 0;
  };
  std::vector<Span> x_spans_;
  // Every source column copied this many times, in order (a whole
  // multiple), else 0.
  int x_factor_ = 0;
  // Per destination row.
  std::vector<int> y_first_, y_second_;
  std::vector<uint16_t> y_weight_;

  // The last two source rows scaled across (rows come in rising order).
  std::array<std::vector<uint32_t>, 2> rows_;
  std::array<int, 2> row_of_{-1, -1};
  const IndexedImage* image_ = nullptr;
  const Palette32* palette_ = nullptr;
};

}  // namespace media
