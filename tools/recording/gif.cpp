#include "recording/gif.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace recording {

namespace {

constexpr uint32_t kMostCodes = 4096;  // 12-bit codes

class CodeWriter {
 public:
  explicit CodeWriter(std::vector<uint8_t>& data) : data_(data) {}
  void put(uint32_t code, int bits) {
    bits_ |= static_cast<uint64_t>(code) << count_;
    count_ += bits;
    while (count_ >= 8) {
      data_.push_back(static_cast<uint8_t>(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  void flush() {
    if (count_ > 0) data_.push_back(static_cast<uint8_t>(bits_));
    bits_ = 0;
    count_ = 0;
  }

 private:
  std::vector<uint8_t>& data_;
  uint64_t bits_ = 0;
  int count_ = 0;
};

// The string table: a string's code followed by one index, to the code of
// the longer string. Open addressing at most half full, small enough to
// stay in the cache; emptied by moving to the next generation.
class StringTable {
 public:
  StringTable() : slots_{} {}
  void clear() {
    if (++generation_ == 0) {
      slots_.fill({});
      generation_ = 1;
    }
  }
  // The code of (prefix, index), or 0 when it has none; `slot` is where it
  // would go.
  uint32_t find(uint32_t prefix, uint8_t index, size_t& slot) const {
    const uint32_t key = prefix << 8 | index;
    slot = (key * 0x9E3779B1u) >> (32 - kBits);
    while (slots_[slot].generation == generation_) {
      if (slots_[slot].key == key) return slots_[slot].code;
      slot = (slot + 1) & (kSlots - 1);
    }
    return 0;
  }
  void add(size_t slot, uint32_t prefix, uint8_t index, uint32_t code) {
    slots_[slot] = {prefix << 8 | index, static_cast<uint16_t>(code), generation_};
  }

 private:
  static constexpr int kBits = 13;
  static constexpr size_t kSlots = size_t{1} << kBits;
  struct Slot {
    uint32_t key = 0;
    uint16_t code = 0;
    uint16_t generation = 0;
  };
  std::array<Slot, kSlots> slots_;
  uint16_t generation_ = 1;
};

}  // namespace

bool gif_lzw(const uint8_t* indices, size_t count, int table_bits, std::vector<uint8_t>& out, size_t most_bytes) {
  const int min_bits = std::max(2, table_bits);
  const uint32_t clear = 1u << min_bits;
  const uint32_t end = clear + 1;
  thread_local StringTable table;
  table.clear();

  std::vector<uint8_t> data;
  data.reserve(count / 2 + 16);
  CodeWriter w(data);
  int bits = min_bits + 1;
  uint32_t next = end + 1;
  w.put(clear, bits);
  if (count > 0) {
    uint32_t current = indices[0];
    for (size_t i = 1; i < count; ++i) {
      size_t slot;
      if (const uint32_t longer = table.find(current, indices[i], slot)) {
        current = longer;
        continue;
      }
      w.put(current, bits);
      if (data.size() > most_bytes) return false;
      table.add(slot, current, indices[i], next++);
      // The decoder adds each string one code later than here, so it
      // widens its codes one code later too.
      if (next > (1u << bits) && bits < 12) ++bits;
      if (next == kMostCodes) {
        w.put(clear, bits);
        table.clear();
        bits = min_bits + 1;
        next = end + 1;
      }
      current = indices[i];
    }
    w.put(current, bits);
    ++next;
    if (next > (1u << bits) && bits < 12) ++bits;
  }
  w.put(end, bits);
  w.flush();
  if (data.size() > most_bytes) return false;

  out.push_back(static_cast<uint8_t>(min_bits));
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
  return true;
}

namespace {

constexpr Rgb24 kNothing = 0xFFFFFFFF;
constexpr int64_t kMostDelayCs = 0xFFFF;
constexpr size_t kMostColours = 256;       // in one table
constexpr size_t kColoursPerImage = 255;  // and the transparent index

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

int bits_for(size_t entries) {
  int bits = 1;
  while ((size_t{1} << bits) < entries) ++bits;
  return bits;
}

constexpr int kNoTransparency = -1;

// The graphic control extension: the frame stays when the next is drawn
// (disposal 1), with a transparent index or none; the delay is filled in
// later. Returns the delay's offset.
size_t put_control(std::vector<uint8_t>& out, int transparent) {
  const bool has_transparency = transparent != kNoTransparency;
  out.insert(out.end(), {0x21, 0xF9, 0x04, static_cast<uint8_t>(1 << 2 | (has_transparency ? 1 : 0))});
  const size_t delay_at = out.size();
  put16(out, 0);
  out.push_back(static_cast<uint8_t>(has_transparency ? transparent : 0));
  out.push_back(0);
  return delay_at;
}

void put_descriptor(std::vector<uint8_t>& out, int x, int y, int w, int h, int table_bits) {
  out.push_back(0x2C);
  put16(out, static_cast<uint32_t>(x));
  put16(out, static_cast<uint32_t>(y));
  put16(out, static_cast<uint32_t>(w));
  put16(out, static_cast<uint32_t>(h));
  out.push_back(static_cast<uint8_t>(0x80 | (table_bits - 1)));  // a local colour table of 2^bits
}

// One image: its control extension, its descriptor, its `count` colours
// (the table filled up to its power of two) and its `indices` coded, with
// the delay's offset in `out`; false, `out` unfinished, as soon as it takes
// more than `most_bytes`.
bool put_image(std::vector<uint8_t>& out, int x, int y, int w, int h, const Rgb24* colours, size_t count,
               int transparent, const std::vector<uint8_t>& indices, size_t& delay_at,
               size_t most_bytes = SIZE_MAX) {
  const size_t start = out.size();
  const int table_bits = bits_for(count + (transparent != kNoTransparency ? 1 : 0));
  delay_at = put_control(out, transparent);
  put_descriptor(out, x, y, w, h, table_bits);
  for (size_t k = 0; k < (size_t{1} << table_bits); ++k) {
    const Rgb24 c = k < count ? colours[k] : 0;
    out.insert(out.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
  }
  const size_t head = out.size() - start;
  return head <= most_bytes && gif_lzw(indices.data(), indices.size(), table_bits, out, most_bytes - head);
}

void set_delay(std::vector<uint8_t>& bytes, size_t at, int64_t delay_cs) {
  bytes[at] = static_cast<uint8_t>(delay_cs);
  bytes[at + 1] = static_cast<uint8_t>(delay_cs >> 8);
}

// Colours to their place in a list, by open addressing; emptied by moving
// to the next generation.
class ColourIndex {
 public:
  void clear() {
    if (++generation_ == 0) {
      for (Slot& s : slots_) s.generation = 0;
      generation_ = 1;
    }
    used_ = 0;
  }
  // The place of `colour`, given `fresh` when it has none yet.
  uint32_t place(Rgb24 colour, uint32_t fresh, bool& added) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    size_t at = slot(colour);
    while (slots_[at].generation == generation_) {
      if (slots_[at].colour == colour) {
        added = false;
        return slots_[at].place;
      }
      at = (at + 1) & (slots_.size() - 1);
    }
    slots_[at] = {colour, fresh, generation_};
    ++used_;
    added = true;
    return fresh;
  }

 private:
  struct Slot {
    Rgb24 colour = 0;
    uint32_t place = 0;
    uint32_t generation = 0;
  };
  size_t slot(Rgb24 colour) const {
    return (colour * 0x9E3779B1u) >> (32 - bits_);
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    ++bits_;
    slots_.assign(size_t{1} << bits_, Slot{});
    const uint32_t generation = generation_;
    generation_ = 1;
    used_ = 0;
    for (const Slot& s : old) {
      if (s.generation != generation) continue;
      size_t at = slot(s.colour);
      while (slots_[at].generation == generation_) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = {s.colour, s.place, generation_};
      ++used_;
    }
  }
  int bits_ = 10;
  std::vector<Slot> slots_ = std::vector<Slot>(size_t{1} << 10);
  uint32_t generation_ = 1;
  size_t used_ = 0;
};

}  // namespace

GifEncoder::GifEncoder(int width, int height)
    : width_(width), height_(height), shown_(static_cast<size_t>(width) * height, kNothing) {}

void GifEncoder::begin() {
  out_.insert(out_.end(), {'G', 'I', 'F', '8', '9', 'a'});
  put16(out_, static_cast<uint32_t>(width_));
  put16(out_, static_cast<uint32_t>(height_));
  out_.push_back(0x70);  // no global colour table; 8 bits a component
  out_.push_back(0);     // background
  out_.push_back(0);     // pixel aspect not given
  // Played in a loop, as players expect of a GIF.
  out_.insert(out_.end(), {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0, 0, 0});
}

void GifEncoder::show(const Rgb24* canvas, int64_t at_cs) {
  if (pending_since_cs_ >= 0 && std::memcmp(canvas, shown_.data(), shown_.size() * sizeof(Rgb24)) == 0) return;
  flush_pending(at_cs);
  code_changes(canvas);
  pending_since_cs_ = at_cs;
}

void GifEncoder::end(int64_t end_cs) {
  flush_pending(end_cs);
  out_.push_back(0x3B);
}

void GifEncoder::flush_pending(int64_t until_cs) {
  if (pending_since_cs_ < 0) return;
  int64_t delay = std::max<int64_t>(0, until_cs - pending_since_cs_);
  set_delay(pending_, pending_delay_at_, std::min(delay, kMostDelayCs));
  out_.insert(out_.end(), pending_.begin(), pending_.end());
  pending_.clear();
  ++frames_stored_;
  // A still picture longer than 16 bits of hundredths: frames of nothing
  // (one transparent pixel) carry the rest.
  for (delay -= kMostDelayCs; delay > 0; delay -= kMostDelayCs) {
    const size_t at = put_control(out_, 0);
    set_delay(out_, at, std::min(delay, kMostDelayCs));
    put_descriptor(out_, 0, 0, 1, 1, 1);
    out_.insert(out_.end(), {0, 0, 0, 0, 0, 0});
    const uint8_t pixel = 0;
    gif_lzw(&pixel, 1, 1, out_);
  }
  pending_since_cs_ = -1;
}

void GifEncoder::code_changes(const Rgb24* canvas) {
  // The colours that changed pixels take, in the order they first appear,
  // each changed pixel's among them, and the rectangle they lie in.
  thread_local ColourIndex places;
  places.clear();
  std::vector<Rgb24>& colours = colours_;
  colours.clear();
  changed_.assign(shown_.size(), kUnchanged);
  int x0 = width_, y0 = height_, x1 = -1, y1 = -1;
  Rgb24 last = kNothing;
  uint32_t last_place = 0;
  for (int y = 0; y < height_; ++y) {
    const size_t row = static_cast<size_t>(y) * width_;
    int left = -1, right = -1;
    for (int x = 0; x < width_; ++x) {
      const Rgb24 c = canvas[row + x];
      if (c == shown_[row + x]) continue;
      if (c != last) {
        bool added;
        last_place = places.place(c, static_cast<uint32_t>(colours.size()), added);
        if (added) colours.push_back(c);
        last = c;
      }
      changed_[row + x] = last_place;
      if (left < 0) left = x;
      right = x;
    }
    if (left < 0) continue;
    x0 = std::min(x0, left), x1 = std::max(x1, right);
    y0 = std::min(y0, y), y1 = y;
  }
  if (x1 < 0) return;
  const Box box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};

  // Two ways to store a change, and the smaller is kept: the changed pixels
  // alone in their colours (at most 255, and a transparent index for the
  // pixels that stay), or the whole rectangle drawn in its own colours (at
  // most 256), which needs no map of which pixels changed (a fade that
  // changes most of them).
  partial_.clear();
  whole_.clear();
  size_t partial_delay_at = 0, whole_delay_at = 0;
  const bool partial = colours.size() <= kColoursPerImage;
  if (partial) partial_delay_at = code_partial(box, colours.size());
  // Given up as soon as it is no smaller.
  const bool whole = code_whole(box, canvas, partial ? partial_.size() - 1 : SIZE_MAX, whole_delay_at);
  if (!partial && !whole) {
    // More than a table holds (a frame of 256 colours that also changes the
    // bars beside it): one image per 255 colours, all but the last with no
    // delay of their own.
    for (size_t first = 0; first < colours.size(); first += kColoursPerImage)
      code_image(colours, first, std::min(kColoursPerImage, colours.size() - first), canvas);
    return;
  }
  const bool keep_whole = whole && (!partial || whole_.size() < partial_.size());
  const std::vector<uint8_t>& kept = keep_whole ? whole_ : partial_;
  pending_delay_at_ = pending_.size() + (keep_whole ? whole_delay_at : partial_delay_at);
  pending_.insert(pending_.end(), kept.begin(), kept.end());
  for (int y = box.y; y < box.y + box.h; ++y) {
    const size_t row = static_cast<size_t>(y) * width_ + static_cast<size_t>(box.x);
    std::copy(canvas + row, canvas + row + box.w, shown_.begin() + static_cast<std::ptrdiff_t>(row));
  }
}

size_t GifEncoder::code_partial(const Box& box, size_t count) {
  const uint8_t transparent = static_cast<uint8_t>(count);
  indices_.resize(static_cast<size_t>(box.w) * box.h);
  uint8_t* index = indices_.data();
  for (int y = box.y; y < box.y + box.h; ++y) {
    const uint32_t* place = &changed_[static_cast<size_t>(y) * width_ + static_cast<size_t>(box.x)];
    for (int x = 0; x < box.w; ++x) *index++ = place[x] == kUnchanged ? transparent : static_cast<uint8_t>(place[x]);
  }
  size_t delay_at = 0;
  put_image(partial_, box.x, box.y, box.w, box.h, colours_.data(), count, transparent, indices_, delay_at);
  return delay_at;
}

bool GifEncoder::code_whole(const Box& box, const Rgb24* canvas, size_t most_bytes, size_t& delay_at) {
  thread_local ColourIndex places;
  places.clear();
  whole_colours_.clear();
  indices_.resize(static_cast<size_t>(box.w) * box.h);
  uint8_t* index = indices_.data();
  Rgb24 last = kNothing;
  uint32_t last_place = 0;
  for (int y = box.y; y < box.y + box.h; ++y) {
    const Rgb24* row = canvas + static_cast<size_t>(y) * width_ + static_cast<size_t>(box.x);
    for (int x = 0; x < box.w; ++x) {
      if (row[x] != last) {
        bool added;
        last_place = places.place(row[x], static_cast<uint32_t>(whole_colours_.size()), added);
        if (added) {
          if (whole_colours_.size() == kMostColours) return false;
          whole_colours_.push_back(row[x]);
        }
        last = row[x];
      }
      *index++ = static_cast<uint8_t>(last_place);
    }
  }
  return put_image(whole_, box.x, box.y, box.w, box.h, whole_colours_.data(), whole_colours_.size(), kNoTransparency,
                   indices_, delay_at, most_bytes);
}

void GifEncoder::code_image(const std::vector<Rgb24>& colours, size_t first, size_t count, const Rgb24* canvas) {
  // This image's colours, and the transparent index after them for every
  // pixel it leaves as it is shown.
  const uint8_t transparent = static_cast<uint8_t>(count);
  auto ours = [&](uint32_t place) { return place - first < count; };

  // What it draws: the changed pixels of its colours, within their
  // bounding box.
  int x0 = width_, y0 = height_, x1 = -1, y1 = -1;
  for (int y = 0; y < height_; ++y) {
    const uint32_t* row = &changed_[static_cast<size_t>(y) * width_];
    int left = 0;
    while (left < width_ && !ours(row[left])) ++left;
    if (left == width_) continue;
    int right = width_ - 1;
    while (!ours(row[right])) --right;
    x0 = std::min(x0, left), x1 = std::max(x1, right);
    y0 = std::min(y0, y), y1 = y;
  }
  if (x1 < 0) return;
  const int w = x1 - x0 + 1, h = y1 - y0 + 1;

  indices_.resize(static_cast<size_t>(w) * h);
  uint8_t* index = indices_.data();
  for (int y = y0; y <= y1; ++y) {
    const size_t row = static_cast<size_t>(y) * width_;
    for (size_t i = row + static_cast<size_t>(x0); i <= row + static_cast<size_t>(x1); ++i) {
      const uint32_t place = changed_[i];
      if (ours(place)) {
        *index++ = static_cast<uint8_t>(place - first);
        shown_[i] = canvas[i];
      } else {
        *index++ = transparent;
      }
    }
  }
  size_t delay_at = 0;
  put_image(pending_, x0, y0, w, h, &colours[first], count, transparent, indices_, delay_at);
  pending_delay_at_ = delay_at;
}

}  // namespace recording
