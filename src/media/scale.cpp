#include "media/scale.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "media/sharp_axis.h"
#include "media/vector_clones.h"

namespace media {

namespace {

using sharp::Tap;

RgbImage black_image(int width, int height) {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  return image;
}

// The same blend over whole rows. Fixed blocks of 32 let the compiler use
// vector instructions, and an AVX2 copy is chosen at run time where the
// processor has it; the arithmetic is the same either way.
KELVRA_VECTOR_CLONES void blend_rows(const uint8_t* __restrict a, const uint8_t* __restrict b,
                                     uint8_t* __restrict out, size_t n, uint32_t weight) {
  const uint32_t keep = sharp::kWeightOne - weight;
  size_t i = 0;
  for (; i + 32 <= n; i += 32)
    for (size_t j = 0; j < 32; ++j)
      out[i + j] = static_cast<uint8_t>((a[i + j] * keep + b[i + j] * weight + sharp::kWeightOne / 2) / sharp::kWeightOne);
  for (; i < n; ++i) out[i] = static_cast<uint8_t>((a[i] * keep + b[i] * weight + sharp::kWeightOne / 2) / sharp::kWeightOne);
}

// Each of `n` pixels `Factor` times over. A pixel is written as two copies
// in one 8-byte store, the stores overlapping; their last two bytes land on
// the next pixel's place, which is written after, so every pixel but the
// last of the row goes that way and the last byte by byte (nothing is
// written past the row).
template <int Factor>
void repeat_pixels(const uint8_t* row, uint8_t* out, int n) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "bytes in a word as in memory");
  if (Factor == 1) {
    std::memcpy(out, row, static_cast<size_t>(n) * 3);
    return;
  }
  for (int i = 0; i + 1 < n; ++i, row += 3) {
    uint32_t pixel;
    std::memcpy(&pixel, row, 4);  // its three bytes and the next pixel's first
    const uint64_t two = (pixel & 0xFFFFFFu) | (static_cast<uint64_t>(pixel & 0xFFFFFFu) << 24);
    for (int k = 0; k < Factor; k += 2, out += 6) std::memcpy(out, &two, 8);
    if (Factor % 2) out -= 3;
  }
  if (n > 0)
    for (int k = 0; k < Factor; ++k, out += 3) std::memcpy(out, row, 3);
}

// Twice and three times over, as 640 and 960 pixels across need: four
// pixels at a time by byte shuffles (one 16-byte load, which reaches 4
// bytes past them and so stops 6 pixels before the row's end).
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

KELVRA_VECTOR_CLONES void repeat_pixels_twice(const uint8_t* row, uint8_t* out, int n) {
  int i = 0;
  for (; i + 6 <= n; i += 4, row += 12, out += 24) {
    Bytes16 in;
    std::memcpy(&in, row, 16);
    const Bytes16 a = __builtin_shufflevector(in, in, 0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6);
    const Bytes16 b = __builtin_shufflevector(in, in, 7, 8, 9, 10, 11, 9, 10, 11, 0, 0, 0, 0, 0, 0, 0, 0);
    std::memcpy(out, &a, 16);
    std::memcpy(out + 16, &b, 8);
  }
  repeat_pixels<2>(row, out, n - i);
}

KELVRA_VECTOR_CLONES void repeat_pixels_thrice(const uint8_t* row, uint8_t* out, int n) {
  int i = 0;
  for (; i + 6 <= n; i += 4, row += 12, out += 36) {
    Bytes16 in;
    std::memcpy(&in, row, 16);
    const Bytes16 a = __builtin_shufflevector(in, in, 0, 1, 2, 0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 3);
    const Bytes16 b = __builtin_shufflevector(in, in, 4, 5, 6, 7, 8, 6, 7, 8, 6, 7, 8, 9, 10, 11, 9, 10);
    const Bytes16 c = __builtin_shufflevector(in, in, 11, 9, 10, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    std::memcpy(out, &a, 16);
    std::memcpy(out + 16, &b, 16);
    std::memcpy(out + 32, &c, 4);
  }
  repeat_pixels<3>(row, out, n - i);
}

using RepeatFn = void (*)(const uint8_t*, uint8_t*, int);
constexpr RepeatFn kRepeat[] = {nullptr,          repeat_pixels<1>, repeat_pixels_twice, repeat_pixels_thrice,
                                repeat_pixels<4>, repeat_pixels<5>, repeat_pixels<6>,    repeat_pixels<7>,
                                repeat_pixels<8>};

}  // namespace

RgbSharpScaler::RgbSharpScaler(int source_width, int source_height, int width, int height)
    : source_width_(source_width), source_height_(source_height), width_(width), height_(height) {
  xs_ = sharp::axis_taps(source_width, width);
  ys_ = sharp::axis_taps(source_height, height);
  across_is_repetition_ = std::all_of(xs_.begin(), xs_.end(), [](const Tap& t) { return t.weight == 0; });
  // A whole multiple across, as every recording's width is: each source
  // pixel repeated, without looking its position up.
  const int factor = width / source_width;
  if (across_is_repetition_ && width == factor * source_width && factor >= 1 && factor < std::ssize(kRepeat))
    repeat_ = kRepeat[factor];
  row_used_.assign(static_cast<size_t>(source_height), 0);
  for (const Tap& t : ys_) {
    row_used_[t.first] = 1;
    if (t.weight) row_used_[t.second] = 1;
  }
  // Repeated columns need one row of blended source; otherwise every source
  // row is taken across once.
  rows_.resize(across_is_repetition_ ? static_cast<size_t>(source_width) * 3
                                     : static_cast<size_t>(width) * 3 * source_height);
}

void RgbSharpScaler::blend_across(const uint8_t* row, uint8_t* out) const {
  for (const Tap& t : xs_) {
    const uint8_t* p = row + static_cast<size_t>(t.first) * 3;
    if (t.weight == 0) {
      std::memcpy(out, p, 3);
    } else {
      const uint8_t* q = row + static_cast<size_t>(t.second) * 3;
      for (int c = 0; c < 3; ++c) out[c] = sharp::blend(p[c], q[c], t.weight);
    }
    out += 3;
  }
}

void RgbSharpScaler::scale(const uint8_t* source, uint8_t* out, size_t out_stride) {
  const size_t source_row = static_cast<size_t>(source_width_) * 3;
  const size_t out_row = static_cast<size_t>(width_) * 3;
  if (across_is_repetition_) {
    // Repeating columns commutes with blending rows, so the rows are blended
    // at the source's width (a fraction of the work) and then repeated.
    uint8_t* blended = rows_.data();
    for (int y = 0; y < height_; ++y) {
      const Tap& t = ys_[y];
      const uint8_t* row = source + static_cast<size_t>(t.first) * source_row;
      if (t.weight != 0) {
        blend_rows(row, source + static_cast<size_t>(t.second) * source_row, blended, source_row, t.weight);
        row = blended;
      }
      uint8_t* o = out + static_cast<size_t>(y) * out_stride;
      if (repeat_) {
        repeat_(row, o, source_width_);
        continue;
      }
      for (const Tap& tx : xs_) {
        std::memcpy(o, row + static_cast<size_t>(tx.first) * 3, 3);
        o += 3;
      }
    }
    return;
  }
  for (int r = 0; r < source_height_; ++r)
    if (row_used_[r]) blend_across(source + static_cast<size_t>(r) * source_row, &rows_[r * out_row]);
  for (int y = 0; y < height_; ++y) {
    const Tap& t = ys_[y];
    uint8_t* o = out + static_cast<size_t>(y) * out_stride;
    if (t.weight == 0) std::memcpy(o, &rows_[t.first * out_row], out_row);
    else blend_rows(&rows_[t.first * out_row], &rows_[t.second * out_row], o, out_row, t.weight);
  }
}

// Each colour as the bytes red, green, blue and one spare, stored four bytes
// at a time: the spare lands on the next pixel's red, written after. A
// recording turns every frame to RGB this way.
RgbImage to_rgb(const IndexedImage& image) {
  RgbImage out = black_image(image.width, image.height);
  const size_t count = std::min(out.rgb.size() / 3, image.pixels.size());
  if (count == 0) return out;
  std::array<uint32_t, 256> colours;
  for (int i = 0; i < 256; ++i) {
    const uint8_t bytes[4] = {image.palette[i][0], image.palette[i][1], image.palette[i][2], 0};
    std::memcpy(&colours[i], bytes, 4);
  }
  uint8_t* o = out.rgb.data();
  for (size_t at = 0; at + 1 < count; ++at, o += 3) std::memcpy(o, &colours[image.pixels[at]], 4);
  std::memcpy(o, &colours[image.pixels[count - 1]], 3);
  return out;
}

RgbImage scale_sharp(const RgbImage& image, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  RgbImage out = black_image(width, height);
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() < static_cast<size_t>(image.width) * image.height * 3) {
    return out;  // black
  }
  RgbSharpScaler(image.width, image.height, width, height).scale(image.rgb.data(), out.rgb.data(),
                                                              static_cast<size_t>(width) * 3);
  return out;
}

}  // namespace media
