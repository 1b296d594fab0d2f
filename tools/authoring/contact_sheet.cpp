/*
 * Reads a show folder and paints its contents on one RGB image. make_contact_sheet turns the files
 * into SheetPicture and SheetSample records, and draw_contact_sheet paints those records without
 * touching the disk. Both the size of the image and every position on it come from sheet_layout. A
 * file that is missing or cannot be decoded leaves a reason or an absent record behind, so the
 * rest of the sheet is still drawn.
 */
#include "authoring/contact_sheet.h"

#include <algorithm>
#include <cstdio>

#include "authoring/input_limits.h"
#include "authoring/picture_fit.h"
#include "authoring/picture_report.h"
#include "authoring/show_check.h"
#include "authoring/show_guide.h"
#include "authoring/voice_file.h"
#include "format/packbits.h"
#include "format/show_files.h"
#include "picture/show_picture.h"
#include "vga_font_data.h"

namespace authoring {
namespace {

constexpr int kMargin = 16;
constexpr int kTileWidth = format::screen_width, kTileHeight = kTileWidth * 3 / 4;  // the 4:3 display
constexpr int kColumns = 4;
constexpr int kGlyphWidth = 8, kGlyphHeight = 16;   // the VGA's own font
// These reserve height only. text cuts at the right edge but not at the bottom, so sample_lines
// must not give more lines than the strip has.
constexpr int kLabelLines = 2, kSampleLines = 6;

struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kBackground{24, 24, 28}, kText{230, 230, 230}, kDim{150, 150, 160}, kEmpty{60, 20, 20};

// Nothing is clipped here: the rectangle must lie wholly inside the image.
void fill(RgbImage& img, const SheetRect& r, Rgb c) {
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x) {
      uint8_t* p = &img.rgb[(static_cast<size_t>(y) * img.width + x) * 3];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
}

// Text in code page 437 glyphs; what does not fit the width is cut.
void text(RgbImage& img, int x, int y, int max_w, const std::string& s, Rgb c) {
  // Only whole glyphs are drawn, so a label 320 pixels wide holds 40 characters.
  for (size_t i = 0; i < s.size() && static_cast<int>(i + 1) * kGlyphWidth <= max_w; ++i) {
    // The cast matters where char is signed: a code above 127 would otherwise be a negative index.
    const auto& glyph = vga_font_8x16[static_cast<uint8_t>(s[i])];
    // Bit 7 of a glyph row is its leftmost pixel. Clear bits leave the background showing.
    for (int row = 0; row < kGlyphHeight; ++row)
      for (int col = 0; col < kGlyphWidth; ++col)
        if (glyph[row] & (0x80 >> col)) {
          uint8_t* p = &img.rgb[(static_cast<size_t>(y + row) * img.width + x + static_cast<int>(i) * kGlyphWidth + col) * 3];
          p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
  }
}

}  // namespace

// Each cell is a tile, a gap of 4, two label lines and a margin: 240 + 4 + 32 + 16 = 292 high.
// Slot 5 is column 1 of row 1, so its picture starts at x = 16 + 336 = 352 and y = 16 + 292 = 308.
SheetLayout sheet_layout() {
  SheetLayout l;
  const int cell_h = kTileHeight + 4 + kLabelLines * kGlyphHeight + kMargin;
  l.width = kMargin + kColumns * (kTileWidth + kMargin);
  for (int slot = 0; slot < format::picture_count; ++slot) {
    const int x = kMargin + (slot % kColumns) * (kTileWidth + kMargin), y = kMargin + (slot / kColumns) * cell_h;
    l.pictures[slot] = {x, y, kTileWidth, kTileHeight};
    l.labels[slot] = {x, y + kTileHeight + 4, kTileWidth, kLabelLines * kGlyphHeight};
  }
  // The division is exact because eight pictures fill whole rows of four. With a part row left
  // over, the samples' strip would land on top of it.
  const int rows = format::picture_count / kColumns;
  l.samples = {kMargin, kMargin + rows * cell_h, l.width - 2 * kMargin, kSampleLines * kGlyphHeight};
  l.height = l.samples.y + l.samples.h + kMargin;
  return l;
}

std::vector<std::string> picture_label(int slot, const SheetPicture& p) {
  const std::string first = "slot " + std::to_string(slot) + "  " + format::picture_file_names[slot] + "  buffer " +
                            std::to_string(format::picture_budgets[slot]);
  if (!p.shown) return {first, p.problem};
  return {first, std::to_string(p.colours) + " colours  " + std::to_string(p.bytes) + " bytes"};
}

std::vector<std::string> sample_lines(const std::array<SheetSample, format::sample_count>& samples) {
  std::vector<std::string> lines;
  for (int i = 0; i < format::sample_count; ++i) {
    const SheetSample& s = samples[i];
    std::string line = "sample " + std::to_string(i) + "  " + format::sample_file_names[i] + "  ";
    if (!s.present) {
      line += "missing";
    } else {
      char t[96];
      // A card rate of 0 means that decode_voice_file refused the file; the length on the D/A path
      // is still valid then.
      std::snprintf(t, sizeof t, "%zu samples, %.2f s on the D/A path (%u Hz); card %u Hz", s.samples,
                    s.samples / static_cast<double>(format::dac_rate_hz), unsigned{format::dac_rate_hz}, s.rate_hz);
      line += t;
    }
    lines.push_back(line);
  }
  for (const std::string& line : play_order_lines()) lines.push_back(line);
  return lines;
}

void faded_in_palette(const uint8_t* target, uint8_t* shown) {
  // The show's own fade-in: 32 steps each of red and green, and 31 advances
  // of blue that reach the DAC before the fade ends.
  format::Palette t{}, w{};
  // The target is copied before anything is written to `shown`, and the fade runs from black in
  // local palettes.
  std::copy(target, target + format::palette_bytes, t.begin());
  for (int channel = 0; channel < 3; ++channel)
    for (int step = 0; step < (channel == 2 ? 31 : 32); ++step) picture::advance_channel(w, t, channel);
  std::copy(w.begin(), w.end(), shown);
}

RgbImage draw_contact_sheet(const std::array<SheetPicture, format::picture_count>& pictures,
                            const std::array<SheetSample, format::sample_count>& samples) {
  const SheetLayout l = sheet_layout();
  RgbImage img;
  img.width = l.width;
  img.height = l.height;
  img.rgb.assign(static_cast<size_t>(img.width) * img.height * 3, 0);
  fill(img, {0, 0, img.width, img.height}, kBackground);
  for (int slot = 0; slot < format::picture_count; ++slot) {
    const SheetRect& r = l.pictures[slot];
    if (pictures[slot].shown) {
      // The tile has to come back exactly r.w by r.h, because r.w is also used as its row stride
      // in the copy.
      const RgbImage tile = stretch_to_aspect(*pictures[slot].shown);
      for (int y = 0; y < r.h; ++y)
        std::copy_n(&tile.rgb[static_cast<size_t>(y) * r.w * 3], r.w * 3, &img.rgb[(static_cast<size_t>(r.y + y) * img.width + r.x) * 3]);
    } else {
      fill(img, r, kEmpty);
    }
    const auto lines = picture_label(slot, pictures[slot]);
    for (size_t i = 0; i < lines.size(); ++i)
      text(img, l.labels[slot].x, l.labels[slot].y + static_cast<int>(i) * kGlyphHeight, l.labels[slot].w, lines[i],
           i == 0 ? kText : kDim);
  }
  const auto lines = sample_lines(samples);
  // The first sample_count lines describe the samples and are bright; the play order after them is
  // dim.
  for (size_t i = 0; i < lines.size(); ++i)
    text(img, l.samples.x, l.samples.y + static_cast<int>(i) * kGlyphHeight, l.samples.w, lines[i],
         i < format::sample_count ? kText : kDim);
  return img;
}

RgbImage make_contact_sheet(const std::filesystem::path& dir) {
  std::array<SheetPicture, format::picture_count> pictures;
  for (int slot = 0; slot < format::picture_count; ++slot) {
    SheetPicture& p = pictures[slot];
    const auto path = find_show_file(dir, format::picture_file_names[slot]);
    std::vector<uint8_t> file;
    std::string error;
    if (path.empty() || !read_file(path, kMostShowFileBytes, file, error)) {
      p.problem = "missing";
      continue;
    }
    // Taken before the cut to the buffer, so the label gives the file's real size even when the
    // show would load less.
    p.bytes = file.size();
    // The show loads no more than the buffer holds.
    file.resize(std::min(file.size(), format::picture_budgets[slot]));
    if (file.size() < format::palette_bytes) {
      p.problem = "shorter than its palette";
      continue;
    }
    // The DAC keeps only 6 bits of each value.
    std::vector<uint8_t> faded(file);
    for (size_t i = 0; i < format::palette_bytes; ++i) faded[i] &= 63;
    const std::vector<uint8_t> target(faded.begin(), faded.begin() + format::palette_bytes);
    // Only the palette at the front is replaced. The image data behind it stays, so the buffer
    // still reads as a whole picture file.
    faded_in_palette(target.data(), faded.data());
    RgbImage shown;
    if (!picture_to_rgb(faded, shown, error)) {
      p.problem = error;
      continue;
    }
    // Decoded a second time because colours_used wants palette indices, not RGB. The frame covers
    // the whole window, but only its first screen_pixels bytes are counted.
    std::vector<uint8_t> frame(format::frame_window_bytes, 0);
    format::decode_picture_image(file.data(), static_cast<uint16_t>(file.size()), frame.data());
    Palette6 palette;
    std::copy_n(faded.begin(), palette.size(), palette.begin());
    p.colours = colours_used(palette, std::span<const uint8_t>(frame.data(), format::screen_pixels));
    // Set last, so `shown` has a value only if every step before it worked.
    p.shown = std::move(shown);
  }
  std::array<SheetSample, format::sample_count> samples;
  for (int i = 0; i < format::sample_count; ++i) {
    const auto path = find_show_file(dir, format::sample_file_names[i]);
    std::vector<uint8_t> file;
    std::string error;
    if (path.empty() || !read_file(path, kMostShowFileBytes, file, error)) continue;
    // A file too short for the D/A path keeps the default record and is listed as missing.
    if (file.size() < format::shortest_sample_file_dac) continue;
    samples[i].present = true;
    // The D/A path plays offset 32 up to the last byte but one.
    samples[i].samples = file.size() - format::dac_sample_header_bytes - 1;
    DecodedVoice voice;
    if (decode_voice_file(file, voice, error)) samples[i].rate_hz = voice.rate_hz;
  }
  return draw_contact_sheet(pictures, samples);
}

}  // namespace authoring
