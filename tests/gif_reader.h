// A small GIF89a reader for the tests: every image decoded (LZW as the
// format defines it) and drawn over the pictures before it, so that a test
// sees what a player shows after each image and for how long.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

// The delay and the transparent index come from the graphic control extension before the image;
// without one they keep these defaults.
struct GifFrame {
  int delay_cs = 0;
  int x = 0, y = 0, width = 0, height = 0;  // the image's rectangle
  int transparent = -1;                     // its transparent index, or -1 for none
};

struct Gif {
  int width = 0;
  int height = 0;
  // Set when a NETSCAPE2.0 application extension is met; its repeat count is not looked at.
  bool loops = false;
  std::vector<GifFrame> frames;
};

// What is shown after an image: 0xRRGGBB per pixel, 0xFFFFFFFF where
// nothing was drawn yet.
using GifCanvas = std::vector<uint32_t>;

namespace gif_detail {

// Walks the file front to back. It holds a reference, so the bytes must outlive it, and every read
// goes through u8(), which throws at the end of the data.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : b_(bytes) {}
  uint8_t u8() {
    if (at_ >= b_.size()) throw std::runtime_error("GIF ends early");
    return b_[at_++];
  }
  int u16() {
    // Read in its own statement because C++ does not fix which operand of | is evaluated first:
    // the bytes 2C 01 must give 0x012C, 300.
    const int lo = u8();
    return lo | u8() << 8;
  }
  std::vector<uint8_t> sub_blocks() {
    std::vector<uint8_t> data;
    // Each sub-block is a length byte and that many data bytes; a length of 0 ends the chain.
    for (int n = u8(); n != 0; n = u8())
      for (int i = 0; i < n; ++i) data.push_back(u8());
    return data;
  }
  void skip_sub_blocks() { sub_blocks(); }

 private:
  const std::vector<uint8_t>& b_;
  size_t at_ = 0;
};

// LZW as GIF defines it: codes LSB first, widened after the table reaches
// the next power of two, a clear code, an end code.
inline std::vector<uint8_t> lzw_decode(const std::vector<uint8_t>& data, int min_bits, size_t pixels) {
  if (min_bits < 2 || min_bits > 8) throw std::runtime_error("bad LZW minimum code size");
  const int clear = 1 << min_bits, end = clear + 1;
  // A prefix of -1 ends a string, so the codes below clear are strings of one pixel.
  std::vector<int> prefix(4096, -1);
  std::vector<uint8_t> suffix(4096), first(4096);
  for (int i = 0; i < clear; ++i) suffix[i] = first[i] = static_cast<uint8_t>(i);
  // With min_bits 8, clear is 256, end is 257, the first free code is 258 and codes start 9 bits
  // wide.
  int bits = min_bits + 1, next = end + 1, previous = -1;
  size_t next_byte = 0;
  uint32_t held = 0;
  int held_bits = 0;
  std::vector<uint8_t> out, string;
  out.reserve(pixels);
  for (;;) {
    while (held_bits < bits) {
      if (next_byte == data.size()) throw std::runtime_error("LZW data ends without its end code");
      held |= static_cast<uint32_t>(data[next_byte++]) << held_bits;
      held_bits += 8;
    }
    const int code = static_cast<int>(held & ((1u << bits) - 1));
    held >>= bits;
    held_bits -= bits;
    if (code == clear) {
      // Old entries stay in the arrays but cannot be reached: a code above next is refused, and a
      // slot is rewritten before next passes it.
      bits = min_bits + 1, next = end + 1, previous = -1;
      continue;
    }
    if (code == end) break;
    if (previous < 0) {
      // The first code after a clear has no earlier string to extend, so it adds no entry and must
      // be a single colour.
      if (code >= clear) throw std::runtime_error("LZW starts with a string code");
      out.push_back(static_cast<uint8_t>(code));
      previous = code;
      continue;
    }
    if (code > next || (code == next && next >= 4096)) throw std::runtime_error("LZW code beyond the table");
    // A code equal to next names the entry this very step makes: the previous string plus its own
    // first pixel. With min_bits 2, code 1 and then code 6 give 1, then 1 1.
    const int known = code < next ? code : previous;
    string.clear();
    // The chain runs from the last pixel to the first, hence the reversal after it.
    for (int c = known; c >= 0; c = prefix[c]) string.push_back(suffix[c]);
    std::reverse(string.begin(), string.end());
    if (code == next) string.push_back(first[previous]);
    if (next < 4096) {
      prefix[next] = previous;
      suffix[next] = string[0];
      first[next] = first[previous];
      ++next;
      // Once entry 511 is added, next is 512 and codes are read 10 bits wide. The width stops at
      // 12; a full table then stays as it is until a clear code.
      if (next == (1 << bits) && bits < 12) ++bits;
    }
    out.insert(out.end(), string.begin(), string.end());
    previous = code;
  }
  if (out.size() != pixels) throw std::runtime_error("LZW gives " + std::to_string(out.size()) + " pixels, not " + std::to_string(pixels));
  return out;
}

}  // namespace gif_detail

// Reads every image, and hands `shown` what is shown after each; throws
// with the reason when the file is not one this project writes.
inline Gif read_gif(const std::vector<uint8_t>& bytes,
                    const std::function<void(const GifFrame&, const GifCanvas&)>& shown = {}) {
  gif_detail::Reader r(bytes);
  Gif gif;
  std::string magic;
  for (int i = 0; i < 6; ++i) magic += static_cast<char>(r.u8());
  if (magic != "GIF89a") throw std::runtime_error("not GIF89a");
  gif.width = r.u16();
  gif.height = r.u16();
  const uint8_t flags = r.u8();
  r.u8(), r.u8();  // background, aspect
  std::vector<uint32_t> global;
  // The low three bits give the table's size: 0 means 2 colours, 7 means 256.
  if (flags & 0x80)
    for (int i = 0; i < 2 << (flags & 7); ++i) {
      const uint32_t c = r.u8() << 16;
      global.push_back(c | r.u8() << 8 | r.u8());
    }
  std::vector<uint32_t> canvas(static_cast<size_t>(gif.width) * gif.height, 0xFFFFFFFF);
  int delay = 0, transparent = -1, disposal = 0;
  for (;;) {
    const uint8_t kind = r.u8();
    if (kind == 0x3B) break;
    if (kind == 0x21) {
      const uint8_t label = r.u8();
      // Read whatever the label is, so that an extension of no interest is stepped over whole.
      const std::vector<uint8_t> block = r.sub_blocks();
      if (label == 0xF9) {
        if (block.size() != 4) throw std::runtime_error("graphic control extension of the wrong size");
        disposal = (block[0] >> 2) & 7;
        delay = block[1] | block[2] << 8;
        transparent = (block[0] & 1) ? block[3] : -1;
      } else if (label == 0xFF && block.size() >= 11 && std::string(block.begin(), block.begin() + 11) == "NETSCAPE2.0") {
        gif.loops = true;
      }
      continue;
    }
    if (kind != 0x2C) throw std::runtime_error("unknown block " + std::to_string(kind));
    GifFrame f;
    f.x = r.u16(), f.y = r.u16(), f.width = r.u16(), f.height = r.u16();
    const uint8_t image_flags = r.u8();
    if (image_flags & 0x40) throw std::runtime_error("interlaced image");
    // The canvas is never restored between images, which suits only disposals 0 and 1.
    if (disposal > 1) throw std::runtime_error("disposal " + std::to_string(disposal));
    if (f.x + f.width > gif.width || f.y + f.height > gif.height) throw std::runtime_error("image outside the screen");
    std::vector<uint32_t> table = global;
    if (image_flags & 0x80) {
      table.clear();
      for (int i = 0; i < 2 << (image_flags & 7); ++i) {
        const uint32_t c = r.u8() << 16;
        table.push_back(c | r.u8() << 8 | r.u8());
      }
    }
    const int min_bits = r.u8();
    const std::vector<uint8_t> indices =
        gif_detail::lzw_decode(r.sub_blocks(), min_bits, static_cast<size_t>(f.width) * f.height);
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        const uint8_t k = indices[static_cast<size_t>(y) * f.width + x];
        // Tested before the table's size, so the transparent index may lie beyond the table. With
        // -1 nothing matches, as k is 0 to 255.
        if (k == transparent) continue;
        if (k >= table.size()) throw std::runtime_error("index beyond the colour table");
        canvas[static_cast<size_t>(f.y + y) * gif.width + f.x + x] = table[k];
      }
    f.delay_cs = delay;
    f.transparent = transparent;
    // Later images draw on this same canvas, so a callback that wants to keep it must copy it.
    if (shown) shown(f, canvas);
    gif.frames.push_back(f);
    // A control extension counts for one image only; the next must not inherit its delay.
    delay = 0, transparent = -1, disposal = 0;
  }
  return gif;
}

}  // namespace test_support
