// The picture file's PackBits stream as the decoder reads it, above all its
// control byte 128, which stands for nothing: it is neither a run nor a
// literal, and the byte after it is the next control byte.
#include "format/packbits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kUntouched = 0xEE;

struct Decoded {
  uint32_t pixels = 0;
  std::vector<uint8_t> frame;
};

// The stream behind an all-black palette, loaded whole, into a marked window.
Decoded decode(const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> file(format::palette_bytes, 0);
  file.insert(file.end(), stream.begin(), stream.end());
  Decoded d;
  d.frame.assign(format::frame_window_bytes, kUntouched);
  d.pixels = format::decode_picture_image(file.data(), static_cast<uint16_t>(file.size()), d.frame.data());
  return d;
}

// 128-pixel runs of colour 1 up to `pixels` (a multiple of 128 plus 2..128).
std::vector<uint8_t> runs_to(uint32_t pixels) {
  std::vector<uint8_t> s;
  for (; pixels > 0; pixels -= std::min<uint32_t>(pixels, 128)) {
    s.push_back(static_cast<uint8_t>(257 - std::min<uint32_t>(pixels, 128)));
    s.push_back(1);
  }
  return s;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(PackBitsDecoder, ControlByte128IsNothingAndTheNextByteIsTheNextControlByte) {
  struct Row {
    const char* name;
    std::vector<uint8_t> stream;
    uint32_t pixels;                // written in all
    std::vector<uint8_t> first;     // the first pixels of the frame
  };
  const Row rows[] = {
      {"before a literal", {128, 0, 65}, 1, {65, kUntouched}},
      {"before a run", {128, 254, 7}, 3, {7, 7, 7, kUntouched}},
      {"many in a row", {128, 128, 128, 1, 7, 8}, 2, {7, 8, kUntouched}},
      {"between two packets", {255, 9, 128, 255, 4}, 4, {9, 9, 4, 4, kUntouched}},
      {"the last byte of the file", {0, 5, 128}, 1, {5, kUntouched}},
      {"alone", {128}, 0, {kUntouched}},
      {"as a literal pixel it is a pixel", {1, 128, 128, 0, 3}, 3, {128, 128, 3, kUntouched}},
      {"as a run's value it is a pixel", {254, 128, 128, 0, 3}, 4, {128, 128, 128, 3, kUntouched}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Decoded d = decode(row.stream);
    EXPECT_EQ(d.pixels, row.pixels);
    for (size_t i = 0; i < row.first.size(); ++i) EXPECT_EQ(d.frame[i], row.first[i]) << "pixel " << i;
  }
}

// A file of nothing but 128s, as long as a picture buffer holds: the decoder
// walks it to its end, writes nothing and returns.
TEST(PackBitsDecoder, AStreamOfNothingButControlByte128WritesNothing) {
  const Decoded d = decode(std::vector<uint8_t>(52000 - format::palette_bytes, 128));
  EXPECT_EQ(d.pixels, 0u);
  EXPECT_EQ(std::count(d.frame.begin(), d.frame.end(), kUntouched), static_cast<long>(format::frame_window_bytes));
}

// 128 takes no pixel: at pixel 63999 the packet after it is still decoded,
// and at 64000 the decoding has ended before it.
TEST(PackBitsDecoder, ControlByte128AtTheEndOfTheScreen) {
  const Decoded last = decode(runs_to(63999) + std::vector<uint8_t>{128, 129, 5});
  EXPECT_EQ(last.pixels, 64127u);
  EXPECT_EQ(last.frame[63998], 1);
  EXPECT_EQ(last.frame[63999], 5);
  EXPECT_EQ(last.frame[64126], 5);
  EXPECT_EQ(last.frame[64127], kUntouched);

  const Decoded full = decode(runs_to(64000) + std::vector<uint8_t>{128, 129, 5});
  EXPECT_EQ(full.pixels, 64000u);
  EXPECT_EQ(full.frame[64000], kUntouched);
}

}  // namespace
