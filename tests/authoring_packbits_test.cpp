// The PackBits encoder against the show's own decoder, and against an
// exhaustive search for the smallest stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "authoring/packbits_encoder.h"
#include "format/packbits.h"

namespace {

using Pixels = std::vector<uint8_t>;

Pixels run(size_t n, uint8_t v) { return Pixels(n, v); }
// n pixels with no two neighbours equal.
Pixels literal(size_t n, uint8_t from = 1) {
  Pixels p(n);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(from + i % 200);
  return p;
}
Pixels cat(std::initializer_list<Pixels> parts) {
  Pixels out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Decodes through the show's decoder: palette bytes then the stream.
std::vector<uint8_t> show_decode(const std::vector<uint8_t>& stream, uint32_t& pixels) {
  std::vector<uint8_t> file(format::palette_bytes, 0);
  file.insert(file.end(), stream.begin(), stream.end());
  std::vector<uint8_t> frame(format::frame_window_bytes, 0xEE);
  pixels = format::decode_picture_image(file.data(), static_cast<uint16_t>(file.size()), frame.data());
  return frame;
}

// Walks the packets: no control byte 128, and no bytes left over.
void expect_well_formed(const std::vector<uint8_t>& s, size_t pixels) {
  size_t pos = 0, produced = 0;
  while (pos < s.size()) {
    const uint8_t n = s[pos++];
    ASSERT_NE(n, 128) << "no-op packet at byte " << pos - 1;
    if (n < 128) pos += n + 1, produced += n + 1;
    else pos += 1, produced += 257 - n;
  }
  EXPECT_EQ(pos, s.size());
  EXPECT_EQ(produced, pixels);
}

struct EdgeCase {
  const char* name;
  Pixels pattern;
  size_t smallest;  // bytes of the pattern's own stream
};

TEST(PackbitsEncoder, EdgeCasesRoundTripThroughTheShowDecoder) {
  const std::vector<EdgeCase> table = {
      {"run of 127", run(127, 5), 2},
      {"run of 128", run(128, 5), 2},
      {"run of 129", run(129, 5), 4},
      {"run of 130", run(130, 5), 4},
      {"run of 256", run(256, 5), 4},
      {"literal of 127", literal(127), 128},
      {"literal of 128", literal(128), 129},
      {"literal of 129", literal(129), 131},
      {"literal, 2-run, literal", cat({literal(3), run(2, 250), literal(3)}), 9},
      {"single pixel", run(1, 9), 2},
      {"2-run alone", run(2, 9), 2},
      {"long literal then run", cat({literal(200), run(300, 0)}), 202 + 6},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(authoring::packbits_size(c.pattern), c.smallest);
    // The pattern at the start of the image and at its very end, with
    // a filler that changes every pixel in between.
    for (bool at_end : {false, true}) {
      SCOPED_TRACE(at_end ? "at the end" : "at the start");
      Pixels filler = literal(format::screen_pixels - c.pattern.size(), 7);
      Pixels img = at_end ? cat({filler, c.pattern}) : cat({c.pattern, filler});
      ASSERT_EQ(img.size(), format::screen_pixels);
      const auto stream = authoring::encode_packbits(img);
      EXPECT_EQ(stream.size(), authoring::packbits_size(img));
      expect_well_formed(stream, format::screen_pixels);
      uint32_t produced = 0;
      const auto frame = show_decode(stream, produced);
      EXPECT_EQ(produced, format::screen_pixels);  // not one pixel more or fewer
      EXPECT_TRUE(std::equal(img.begin(), img.end(), frame.begin()));
    }
  }
}

TEST(PackbitsEncoder, RunsCrossRowEnds) {
  // One colour per 1.5 rows: the runs straddle row ends and cost nothing extra.
  Pixels img(format::screen_pixels);
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i / 480);
  const auto stream = authoring::encode_packbits(img);
  // 480 = 128 + 128 + 128 + 96: four runs of two bytes per band.
  EXPECT_EQ(stream.size(), 133u * 8 + 4);  // the last band is 160 = 128 + 32 pixels
  uint32_t produced = 0;
  const auto frame = show_decode(stream, produced);
  EXPECT_TRUE(std::equal(img.begin(), img.end(), frame.begin()));
}

// The smallest stream by trying every way to cut the pixels into packets.
size_t brute_force(const Pixels& p, size_t from) {
  if (from == p.size()) return 0;
  size_t best = SIZE_MAX;
  for (size_t len = 1; len <= 128 && from + len <= p.size(); ++len) {
    best = std::min(best, 1 + len + brute_force(p, from + len));
    if (len >= 2 && std::all_of(p.begin() + from, p.begin() + from + len, [&](uint8_t v) { return v == p[from]; }))
      best = std::min(best, 2 + brute_force(p, from + len));
  }
  return best;
}

TEST(PackbitsEncoder, SizeEqualsExhaustiveMinimum) {
  // Every binary string up to 11 pixels, then random ones over three colours.
  for (size_t n = 1; n <= 11; ++n)
    for (uint32_t bits = 0; bits < (1u << n); ++bits) {
      Pixels p(n);
      for (size_t i = 0; i < n; ++i) p[i] = (bits >> i) & 1;
      ASSERT_EQ(authoring::packbits_size(p), brute_force(p, 0)) << "n=" << n << " bits=" << bits;
      ASSERT_EQ(authoring::encode_packbits(p).size(), authoring::packbits_size(p));
    }
  std::mt19937 rng(1);
  for (int t = 0; t < 300; ++t) {
    Pixels p(1 + rng() % 14);
    for (auto& v : p) v = static_cast<uint8_t>(rng() % 3);
    ASSERT_EQ(authoring::packbits_size(p), brute_force(p, 0));
  }
}

}  // namespace
