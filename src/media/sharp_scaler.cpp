#include "media/sharp_scaler.h"

#include <cstring>

#include "media/sharp_axis.h"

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

// sharp::blend over a row of bytes, one weight for all: 16-bit arithmetic
// that vectorises 8 or 16 bytes at a time.
void blend_row(const uint8_t* __restrict a, const uint8_t* __restrict b, uint8_t* __restrict out, size_t bytes,
               uint16_t weight) {
  const uint16_t wa = static_cast<uint16_t>(sharp::kWeightOne - weight);
  for (size_t i = 0; i < bytes; ++i)
    out[i] = static_cast<uint8_t>(static_cast<uint16_t>(a[i] * wa + b[i] * weight + sharp::kWeightOne / 2) >> 8);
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

void SharpScaler::plan(int source_w, int source_h, int dest_w, int dest_h) {
  if (source_w == source_w_ && source_h == source_h_ && dest_w == dest_w_ && dest_h == dest_h_) return;
  source_w_ = source_w;
  source_h_ = source_h;
  dest_w_ = dest_w > 0 ? dest_w : 0;
  dest_h_ = dest_h > 0 ? dest_h : 0;
  const std::vector<sharp::Tap> xs = sharp::axis_taps(source_w, dest_w_);
  const std::vector<sharp::Tap> ys = sharp::axis_taps(source_h, dest_h_);
  x_first_.clear();
  x_second_.clear();
  x_weight_.clear();
  x_plain_ = true;
  for (const sharp::Tap& t : xs) {
    x_first_.push_back(t.first);
    x_second_.push_back(t.second);
    x_weight_.push_back(static_cast<uint16_t>(t.weight));
    x_plain_ = x_plain_ && (t.weight == 0 || t.first == t.second);
  }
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
  uint32_t* out = rows_[k].data();
  const uint8_t* src = image_->pixels.data() + static_cast<size_t>(source_row) * source_w_;
  const Palette32& pal = *palette_;
  if (x_plain_) {
    for (int x = 0; x < dest_w_; ++x) out[x] = pal[src[x_first_[x]]];
  } else {
    for (int x = 0; x < dest_w_; ++x) {
      const uint32_t a = pal[src[x_first_[x]]];
      out[x] = x_weight_[x] ? blend_pixel(a, pal[src[x_second_[x]]], x_weight_[x]) : a;
    }
  }
  return out;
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
