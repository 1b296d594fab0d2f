#include "media/sharp_scaler.h"

#include <algorithm>
#include <cstring>

#include "media/sharp_axis.h"
#include "media/vector_clones.h"

namespace media {

namespace {

// sharp::blend on all four bytes of a pixel at once: bytes 0 and 2, then 1
// and 3, each in a 16-bit lane of a 32-bit word (a blend fits 16 bits).
inline uint32_t blend_pixel(uint32_t a, uint32_t b, uint32_t weight) {
  constexpr uint32_t kLanes = 0x00FF00FF;
  constexpr uint32_t kHalf = (sharp::kWeightOne / 2) * 0x00010001;
  const uint32_t wa = sharp::kWeightOne - weight;
  const uint32_t even = (((a & kLanes) * wa + (b & kLanes) * weight + kHalf) >> 8) & kLanes;
  const uint32_t odd = (((a >> 8) & kLanes) * wa + ((b >> 8) & kLanes) * weight + kHalf) & ~kLanes;
  return even | odd;
}

// On x86 the row blend is also built for AVX2 (32 bytes at a time), taken
// when the processor has it (media/vector_clones.h).

// sharp::blend over a row of bytes, one weight for all: 16-bit arithmetic
// that vectorises 16 or 32 bytes at a time.
KELVRA_VECTOR_CLONES void blend_row(const uint8_t* __restrict a, const uint8_t* __restrict b,
                                    uint8_t* __restrict out, size_t bytes, uint16_t weight) {
  const uint16_t wa = static_cast<uint16_t>(sharp::kWeightOne - weight);
  for (size_t i = 0; i < bytes; ++i)
    out[i] = static_cast<uint8_t>(static_cast<uint16_t>(a[i] * wa + b[i] * weight + sharp::kWeightOne / 2) >> 8);
}

// A whole multiple: each source pixel looked up once and repeated `Factor`
// times (a constant, so the repeat is unrolled).
template <int Factor>
void repeat_across(const uint8_t* src, size_t count, const Palette32& pal, uint32_t* out) {
  for (size_t sx = 0; sx < count; ++sx, out += Factor) {
    const uint32_t colour = pal[src[sx]];
    for (int k = 0; k < Factor; ++k) out[k] = colour;
  }
}

}  // namespace

Palette32 pack_palette(const IndexedImage& image, int red_shift, int green_shift, int blue_shift, uint32_t rest) {
  Palette32 out{};
  for (size_t i = 0; i < out.size(); ++i) {
    const auto& c = image.palette[i];
    out[i] = uint32_t{c[0]} << red_shift | uint32_t{c[1]} << green_shift | uint32_t{c[2]} << blue_shift | rest;
  }
  return out;
}

void SharpScaler::plan(int source_w, int source_h, int dest_w, int dest_h, bool nearest) {
  if (source_w == source_w_ && source_h == source_h_ && dest_w == dest_w_ && dest_h == dest_h_ && nearest == nearest_)
    return;
  nearest_ = nearest;
  source_w_ = source_w;
  source_h_ = source_h;
  dest_w_ = dest_w > 0 ? dest_w : 0;
  dest_h_ = dest_h > 0 ? dest_h : 0;
  const auto taps = nearest ? &sharp::nearest_axis_taps : &sharp::axis_taps;
  const std::vector<sharp::Tap> xs = taps(source_w, dest_w_);
  const std::vector<sharp::Tap> ys = taps(source_h, dest_h_);
  x_spans_.clear();
  for (const sharp::Tap& t : xs) {
    // Two equal pixels blend to the pixel itself.
    const uint16_t weight = static_cast<uint16_t>(t.first == t.second ? 0 : t.weight);
    if (weight == 0 && !x_spans_.empty() && x_spans_.back().weight == 0 && x_spans_.back().first == t.first) {
      ++x_spans_.back().count;
    } else {
      x_spans_.push_back({t.first, t.second, weight, 1});
    }
  }
  x_factor_ = static_cast<int>(x_spans_.size()) == source_w && !x_spans_.empty() ? x_spans_[0].count : 0;
  for (size_t i = 0; i < x_spans_.size() && x_factor_; ++i)
    if (x_spans_[i].weight != 0 || x_spans_[i].first != static_cast<int>(i) || x_spans_[i].count != x_factor_)
      x_factor_ = 0;
  y_first_.clear();
  y_second_.clear();
  y_weight_.clear();
  for (const sharp::Tap& t : ys) {
    y_first_.push_back(t.first);
    y_second_.push_back(t.second);
    // Two equal rows blend to the row itself.
    y_weight_.push_back(static_cast<uint16_t>(t.first == t.second ? 0 : t.weight));
  }
  for (auto& row : rows_) row.assign(static_cast<size_t>(dest_w_), 0);
}

const uint32_t* SharpScaler::across(int source_row) {
  for (size_t k = 0; k < rows_.size(); ++k)
    if (row_of_[k] == source_row) return rows_[k].data();
  // Rows come in rising order: the older slot is the lower row.
  const size_t k = row_of_[0] <= row_of_[1] ? 0 : 1;
  row_of_[k] = source_row;
  uint32_t* const row = rows_[k].data();
  uint32_t* out = row;
  const uint8_t* src = image_->pixels.data() + static_cast<size_t>(source_row) * source_w_;
  const Palette32& pal = *palette_;
  // A whole multiple: one lookup per source pixel, its repeats unrolled.
  const size_t count = static_cast<size_t>(source_w_);
  switch (x_factor_) {
    case 1: repeat_across<1>(src, count, pal, out); return row;
    case 2: repeat_across<2>(src, count, pal, out); return row;
    case 3: repeat_across<3>(src, count, pal, out); return row;
    case 4: repeat_across<4>(src, count, pal, out); return row;
    default: break;
  }
  for (const Span& span : x_spans_) {
    const uint32_t a = pal[src[span.first]];
    if (span.weight) {
      *out++ = blend_pixel(a, pal[src[span.second]], span.weight);
    } else {
      for (int n = span.count; n > 0; --n) *out++ = a;
    }
  }
  return row;
}

void SharpScaler::scale(const IndexedImage& image, const Palette32& palette, uint32_t* dest, ptrdiff_t pitch_bytes) {
  if (dest_w_ == 0 || dest_h_ == 0) return;
  if (source_w_ <= 0 || source_h_ <= 0 || image.width != source_w_ || image.height != source_h_ ||
      image.pixels.size() < static_cast<size_t>(source_w_) * source_h_) {
    // Not what was planned: black, rather than a read past the picture.
    for (int y = 0; y < dest_h_; ++y)
      std::memset(reinterpret_cast<uint8_t*>(dest) + y * pitch_bytes, 0, static_cast<size_t>(dest_w_) * 4);
    return;
  }
  image_ = &image;
  palette_ = &palette;
  row_of_ = {-1, -1};
  const size_t row_bytes = static_cast<size_t>(dest_w_) * sizeof(uint32_t);
  auto* out = reinterpret_cast<uint8_t*>(dest);
  for (int y = 0; y < dest_h_; ++y, out += pitch_bytes) {
    const uint32_t* top = across(y_first_[y]);
    if (y_weight_[y] == 0) {
      std::memcpy(out, top, row_bytes);
    } else {
      const uint32_t* bottom = across(y_second_[y]);
      blend_row(reinterpret_cast<const uint8_t*>(top), reinterpret_cast<const uint8_t*>(bottom), out, row_bytes,
                y_weight_[y]);
    }
  }
  image_ = nullptr;
  palette_ = nullptr;
}

}  // namespace media
