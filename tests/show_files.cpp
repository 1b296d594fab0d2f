/*
 * Builds the bytes of picture and voice files in memory. A palette and a run-coded stream are made
 * separately and joined into a picture, while a voice file is put together field by field, low
 * byte first.
 */
#include "show_files.h"

namespace show_test {

std::vector<uint8_t> picture_file(const format::Palette& palette, const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> file(palette.begin(), palette.end());
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

std::vector<uint8_t> solid_stream(uint8_t colour) {
  std::vector<uint8_t> s;
  for (int i = 0; i < 500; ++i) {
    s.push_back(129);  // 128 pixels
    s.push_back(colour);
  }
  return s;
}

format::Palette palette_with(const std::vector<std::pair<int, std::array<uint8_t, 3>>>& colours) {
  format::Palette p{};
  for (const auto& [index, rgb] : colours)
    for (int c = 0; c < 3; ++c) p[index * 3 + c] = rgb[c];
  return p;
}

std::vector<uint8_t> sample_file(const std::vector<uint8_t>& samples) {
  const char id[] = "Creative Voice File\x1A";
  // The array also holds the literal's closing null; copying 20 bytes leaves it out.
  std::vector<uint8_t> f(id, id + 20);
  const uint16_t version = 0x010A;
  // The complement 0xFEF5 plus 0x1234, kept to 16 bits, gives 0x1129.
  const uint16_t check = static_cast<uint16_t>(~version + 0x1234);
  for (uint16_t w : {uint16_t{26}, version, check}) {
    f.push_back(static_cast<uint8_t>(w));
    f.push_back(static_cast<uint8_t>(w >> 8));
  }
  // The length counts the rate and packing bytes too: 3 samples give 5.
  const uint32_t block = static_cast<uint32_t>(samples.size()) + 2;
  f.push_back(1);  // sound data
  f.push_back(static_cast<uint8_t>(block));
  f.push_back(static_cast<uint8_t>(block >> 8));
  f.push_back(static_cast<uint8_t>(block >> 16));
  f.push_back(131);  // 256 - 1000000 / 8000
  f.push_back(0);    // 8 bits, not packed
  f.insert(f.end(), samples.begin(), samples.end());
  f.push_back(0);  // terminator
  return f;
}

}  // namespace show_test
