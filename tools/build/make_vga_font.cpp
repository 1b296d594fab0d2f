// Build-time converter: makes the VGA's code page 437 character set from a
// Linux console font (PSF1 or PSF2, gzip-compressed or plain) that carries a
// Unicode table, and writes it as a C++ header.
//
//   make_vga_font <font.psf.gz> [<fallback font.psf.gz>...] <vga_font_data.h>
//
// A character the first font lacks is taken from the next font that has it.
// The header defines vga_font_8x16[256][16]: one byte per scan line, bit 7 is
// the leftmost pixel, as the VGA's character generator stores it.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;

// Code page 437, the PC's built-in character set, as Unicode. Bytes 00h-1Fh
// and 7Fh are the graphic symbols the VGA draws for them, not controls.
// Zero marks a byte that is always blank (00h, and FFh, a no-break space).
constexpr char32_t kCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x0000,  // F8
};

// Look-alikes to try when a font lacks a code point: fonts disagree on
// whether the PC's sharp s is a Greek beta, its mu the micro sign, and so on.
const std::multimap<char32_t, char32_t> kSubstitutes = {
    {0x00DF, 0x03B2},  // sharp s -> Greek beta
    {0x00B5, 0x03BC},  // micro sign -> Greek mu
    {0x03A9, 0x2126},  // Greek Omega -> ohm sign
    {0x03A3, 0x2211},  // Greek Sigma -> n-ary summation
    {0x03B5, 0x2208},  // Greek epsilon -> element of
    {0x03C6, 0x03D5},  // Greek phi -> phi symbol
    {0x03C6, 0x2205},  // Greek phi -> empty set
    {0x03B4, 0x2202},  // Greek delta -> partial differential
    {0x2219, 0x00B7},  // bullet operator -> middle dot
    {0x00B7, 0x2219},  // middle dot -> bullet operator
    {0x2022, 0x2219},  // bullet -> bullet operator
    {0x25BA, 0x25B6},  // black right-pointing pointer -> triangle
    {0x25C4, 0x25C0},  // black left-pointing pointer -> triangle
    {0x25CB, 0x25EF},  // white circle -> large circle
    {0x25A0, 0x25AA},  // black square -> small black square
    {0x2302, 0x0394},  // house -> Greek Delta
    {0x20A7, 0x0050},  // peseta sign -> P
    {0x207F, 0x006E},  // superscript n -> n
};

struct Font {
  int glyph_count = 0;
  int bytes_per_glyph = 0;
  std::vector<uint8_t> glyphs;            // glyph_count x bytes_per_glyph
  std::map<char32_t, int> glyph_of;       // code point -> first glyph that draws it
};

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

std::vector<uint8_t> read_gzip_file(const std::string& path) {
  // gzread passes a file that is not gzip-compressed through unchanged.
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    fail(std::string("cannot open: ") + std::strerror(errno ? errno : ENOENT));
  }
  std::vector<uint8_t> data;
  uint8_t buffer[16384];
  for (;;) {
    const int n = gzread(file, buffer, sizeof buffer);
    if (n < 0) {
      int code = 0;
      const std::string message = gzerror(file, &code);
      gzclose(file);
      fail("cannot read: " + message);
    }
    if (n == 0) break;
    data.insert(data.end(), buffer, buffer + n);
  }
  int code = Z_OK;
  const std::string message = gzerror(file, &code);
  gzclose(file);
  // A cut-off stream ends reading quietly; only the error state tells.
  if (code != Z_OK) fail("cannot read: " + message);
  return data;
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

void add_mapping(Font& font, char32_t code_point, int glyph) {
  font.glyph_of.emplace(code_point, glyph);  // the first glyph listed wins
}

// PSF1: 4-byte header; the table lists 16-bit code points per glyph, FFFEh
// starts combining sequences (ignored here), FFFFh ends the glyph's entry.
Font parse_psf1(const std::vector<uint8_t>& d) {
  constexpr uint8_t kMode512 = 0x01, kModeHasTab = 0x02, kModeSeq = 0x04;
  if (d.size() < 4) fail("truncated PSF1 header");
  const uint8_t mode = d[2];
  Font font;
  font.glyph_count = (mode & kMode512) ? 512 : 256;
  font.bytes_per_glyph = d[3];
  if (font.bytes_per_glyph != kGlyphHeight) {
    fail("PSF1 glyphs are 8x" + std::to_string(font.bytes_per_glyph) + ", need 8x16");
  }
  if (!(mode & (kModeHasTab | kModeSeq))) fail("PSF1 font has no Unicode table");
  const size_t glyph_bytes = static_cast<size_t>(font.glyph_count) * font.bytes_per_glyph;
  if (d.size() < 4 + glyph_bytes) fail("PSF1 glyph data is truncated");
  font.glyphs.assign(d.begin() + 4, d.begin() + 4 + glyph_bytes);

  size_t at = 4 + glyph_bytes;
  for (int glyph = 0; glyph < font.glyph_count; ++glyph) {
    bool in_sequence = false;
    for (;;) {
      if (at + 2 > d.size()) fail("PSF1 Unicode table is truncated");
      const char32_t value = d[at] | (d[at + 1] << 8);
      at += 2;
      if (value == 0xFFFF) break;
      if (value == 0xFFFE) in_sequence = true;
      else if (!in_sequence) add_mapping(font, value, glyph);
    }
  }
  return font;
}

// Decodes one UTF-8 character at d[at]; returns false on a malformed one.
bool decode_utf8(const std::vector<uint8_t>& d, size_t& at, size_t end, char32_t* out) {
  const uint8_t lead = d[at];
  int extra = 0;
  char32_t value = 0;
  if (lead < 0x80) value = lead;
  else if ((lead & 0xE0) == 0xC0) { value = lead & 0x1F; extra = 1; }
  else if ((lead & 0xF0) == 0xE0) { value = lead & 0x0F; extra = 2; }
  else if ((lead & 0xF8) == 0xF0) { value = lead & 0x07; extra = 3; }
  else return false;
  if (at + 1 + extra > end) return false;
  for (int i = 1; i <= extra; ++i) {
    const uint8_t next = d[at + i];
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  at += 1 + extra;
  *out = value;
  return true;
}

// PSF2: 32-byte little-endian header; the table lists UTF-8 code points per
// glyph, FEh starts combining sequences (ignored here), FFh ends the entry.
Font parse_psf2(const std::vector<uint8_t>& d) {
  constexpr uint32_t kHasUnicodeTable = 0x01;
  if (d.size() < 32) fail("truncated PSF2 header");
  const uint32_t header_size = le32(d, 8);
  const uint32_t flags = le32(d, 12);
  const uint32_t length = le32(d, 16);
  const uint32_t char_size = le32(d, 20);
  const uint32_t height = le32(d, 24);
  const uint32_t width = le32(d, 28);
  if (width != kGlyphWidth || height != kGlyphHeight) {
    fail("PSF2 glyphs are " + std::to_string(width) + "x" + std::to_string(height) + ", need 8x16");
  }
  if (char_size != kGlyphHeight) fail("PSF2 glyph size " + std::to_string(char_size) + " does not fit 8x16");
  if (length == 0 || length > 65536) fail("PSF2 glyph count " + std::to_string(length) + " is not plausible");
  if (header_size < 32 || header_size > d.size()) fail("PSF2 header size is out of range");
  if (!(flags & kHasUnicodeTable)) fail("PSF2 font has no Unicode table");

  Font font;
  font.glyph_count = static_cast<int>(length);
  font.bytes_per_glyph = static_cast<int>(char_size);
  const size_t glyph_bytes = static_cast<size_t>(length) * char_size;
  if (d.size() - header_size < glyph_bytes) fail("PSF2 glyph data is truncated");
  font.glyphs.assign(d.begin() + header_size, d.begin() + header_size + glyph_bytes);

  size_t at = header_size + glyph_bytes;
  for (int glyph = 0; glyph < font.glyph_count; ++glyph) {
    bool in_sequence = false;
    for (;;) {
      if (at >= d.size()) fail("PSF2 Unicode table is truncated");
      const uint8_t byte = d[at];
      if (byte == 0xFF) { ++at; break; }
      if (byte == 0xFE) { ++at; in_sequence = true; continue; }
      char32_t value = 0;
      if (!decode_utf8(d, at, d.size(), &value)) {
        fail("PSF2 Unicode table has malformed UTF-8 at byte " + std::to_string(at));
      }
      if (!in_sequence) add_mapping(font, value, glyph);
    }
  }
  return font;
}

Font parse_psf(const std::vector<uint8_t>& d) {
  if (d.size() >= 2 && d[0] == 0x36 && d[1] == 0x04) return parse_psf1(d);
  if (d.size() >= 4 && d[0] == 0x72 && d[1] == 0xB5 && d[2] == 0x4A && d[3] == 0x86) return parse_psf2(d);
  fail("not a PSF1 or PSF2 font (bad magic number)");
}

using Glyph = std::array<uint8_t, kGlyphHeight>;

// The block elements are pure geometry, so they are drawn here when a font
// leaves them out (Uni2-VGA16 has the full block and the light and medium
// shades, but not the halves or the dark shade).
std::optional<Glyph> drawn_block_element(char32_t code_point) {
  Glyph g{};
  for (int row = 0; row < kGlyphHeight; ++row) {
    switch (code_point) {
      case 0x2580: g[row] = row < kGlyphHeight / 2 ? 0xFF : 0x00; break;   // upper half
      case 0x2584: g[row] = row >= kGlyphHeight / 2 ? 0xFF : 0x00; break;  // lower half
      case 0x2588: g[row] = 0xFF; break;                                   // full block
      case 0x258C: g[row] = 0xF0; break;                                   // left half
      case 0x2590: g[row] = 0x0F; break;                                   // right half
      case 0x2593: g[row] = row % 2 ? 0x77 : 0xDD; break;                  // dark shade
      default: return std::nullopt;
    }
  }
  return g;
}

// The glyph for `code_point`: the code point itself in the first font that
// has it, then a look-alike, then a drawn block element.
std::optional<Glyph> find_glyph(const std::vector<Font>& fonts, char32_t code_point) {
  auto from_fonts = [&](char32_t wanted) -> std::optional<Glyph> {
    for (const Font& font : fonts) {
      if (auto it = font.glyph_of.find(wanted); it != font.glyph_of.end()) {
        Glyph g;
        const auto first = font.glyphs.begin() + static_cast<ptrdiff_t>(it->second) * font.bytes_per_glyph;
        std::copy(first, first + kGlyphHeight, g.begin());
        return g;
      }
    }
    return std::nullopt;
  };
  if (auto g = from_fonts(code_point)) return g;
  auto [first, last] = kSubstitutes.equal_range(code_point);
  for (auto it = first; it != last; ++it) {
    if (auto g = from_fonts(it->second)) return g;
  }
  return drawn_block_element(code_point);
}

std::string make_header(const std::vector<Font>& fonts, const std::string& source, std::string* warnings) {
  std::ostringstream out;
  out << "// Generated by make_vga_font from " << source << "; do not edit.\n"
      << "// Code page 437 in 8x16 cells: one byte per scan line, bit 7 leftmost.\n"
      << "#pragma once\n\n"
      << "inline constexpr unsigned char vga_font_8x16[256][" << kGlyphHeight << "] = {\n";
  char hex[8];
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t code_point = kCp437[byte];
    // 20h is blank by definition; 00h and FFh are blank on the PC too.
    Glyph glyph{};
    if (code_point != 0 && code_point != 0x20) {
      if (auto found = find_glyph(fonts, code_point)) {
        glyph = *found;
      } else {
        std::snprintf(hex, sizeof hex, "%02X", byte);
        *warnings += std::string(" ") + hex;
      }
    }
    out << "    {";
    for (int row = 0; row < kGlyphHeight; ++row) {
      std::snprintf(hex, sizeof hex, "0x%02X", glyph[row]);
      out << hex << (row + 1 < kGlyphHeight ? ", " : "");
    }
    std::snprintf(hex, sizeof hex, "%02X", byte);
    out << "},  // " << hex << "\n";
  }
  out << "};\n";
  return out.str();
}

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <font.psf.gz> [<fallback font.psf.gz>...] <vga_font_data.h>\n", argv[0]);
    return 2;
  }
  const std::string header_path = argv[argc - 1];
  try {
    std::vector<Font> fonts;
    std::string sources;
    for (int i = 1; i < argc - 1; ++i) {
      const std::string font_path = argv[i];
      try {
        fonts.push_back(parse_psf(read_gzip_file(font_path)));
      } catch (const std::exception& e) {
        fail(font_path + ": " + e.what());
      }
      sources += (sources.empty() ? "" : ", ") + base_name(font_path);
    }
    std::string missing;
    const std::string header = make_header(fonts, sources, &missing);
    if (!missing.empty()) {
      std::fprintf(stderr, "make_vga_font: no glyph in %s for code page 437 bytes%s; left blank\n",
                   sources.c_str(), missing.c_str());
    }

    std::ofstream file(header_path, std::ios::binary | std::ios::trunc);
    if (!file) fail("cannot create " + header_path + ": " + std::strerror(errno));
    file << header;
    file.close();
    if (!file) fail("cannot write " + header_path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_vga_font: %s\n", e.what());
    // A half-written header must not be taken as up to date by the build.
    std::remove(header_path.c_str());
    return 1;
  }
  return 0;
}
