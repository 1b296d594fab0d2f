#include "pc/devices/vga.h"

#include <algorithm>
#include <cstring>

#include "pc/machine.h"

namespace pc {

namespace {

constexpr std::array<uint8_t, 25> kCrtcText = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                                               0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                               0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
constexpr std::array<uint8_t, 25> kCrtcMode13h = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00,
                                                  0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                                  0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF};
constexpr std::array<uint8_t, 5> kSeqText = {0x03, 0x00, 0x03, 0x00, 0x02};
constexpr std::array<uint8_t, 5> kSeqMode13h = {0x03, 0x01, 0x0F, 0x00, 0x0E};
constexpr std::array<uint8_t, 21> kAttrText = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
                                               0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};
constexpr std::array<uint8_t, 21> kAttrMode13h = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                                  0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00};
constexpr std::array<uint8_t, 9> kGcText = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};
constexpr std::array<uint8_t, 9> kGcMode13h = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF};

// CRTC 07h bit 4 is bit 8 of the line compare, the one bit of 00h-07h that
// the write protection of 11h bit 7 leaves writable.
constexpr uint8_t kOverflowLineCompareBit = 0x10;

}  // namespace

std::array<uint8_t, 768> default_palette_text() {
  std::array<uint8_t, 768> p{};
  // The 64 EGA colours: bits 0-2 are blue, green, red at 2/3, bits 3-5 at 1/3.
  for (int i = 0; i < 64; ++i) {
    p[i * 3 + 0] = static_cast<uint8_t>(42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1));
    p[i * 3 + 1] = static_cast<uint8_t>(42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1));
    p[i * 3 + 2] = static_cast<uint8_t>(42 * (i & 1) + 21 * ((i >> 3) & 1));
  }
  return p;
}

std::array<uint8_t, 768> default_palette_mode13h() {
  std::array<uint8_t, 768> p{};
  static constexpr uint8_t kCga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                          {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                          {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                          {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static constexpr uint8_t kGrey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  // Nine hue wheels of 24 colours: three intensities, three saturations each.
  static constexpr uint8_t kLevels[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                            {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                            {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  int n = 0;
  auto put = [&](uint8_t r, uint8_t g, uint8_t b) {
    p[n * 3] = r;
    p[n * 3 + 1] = g;
    p[n * 3 + 2] = b;
    ++n;
  };
  for (auto& c : kCga) put(c[0], c[1], c[2]);
  for (uint8_t g : kGrey) put(g, g, g);
  for (auto& l : kLevels) {
    const uint8_t lo = l[0], hi = l[4];
    for (int i = 0; i < 4; ++i) put(l[i], lo, hi);   // blue, red rising
    for (int i = 4; i > 0; --i) put(hi, lo, l[i]);   // magenta, blue falling
    for (int i = 0; i < 4; ++i) put(hi, l[i], lo);   // red, green rising
    for (int i = 4; i > 0; --i) put(l[i], hi, lo);   // yellow, red falling
    for (int i = 0; i < 4; ++i) put(lo, hi, l[i]);   // green, blue rising
    for (int i = 4; i > 0; --i) put(lo, l[i], hi);   // cyan, green falling
  }
  return p;  // 248-255 stay black
}

void Vga::reset(Machine& m) {
  dac_write_index = dac_write_component = 0;
  dac_read_index = dac_read_component = 0;
  pel_mask = 0xFF;
  seq_index = crtc_index = attr_index = gc_index = 0;
  attr_flipflop_data = false;
  mode = 0xFF;
  bios_set_mode(m, 0x03);
}

bool Vga::bios_set_mode(Machine& m, uint8_t mode_and_flags) {
  const uint8_t wanted = mode_and_flags & 0x7F;
  const bool keep_memory = (mode_and_flags & 0x80) != 0;
  if (wanted == 0x13 && !present) return false;
  if (wanted != 0x03 && wanted != 0x13) return false;
  mode = wanted;
  const bool text = wanted == 0x03;
  seq = text ? kSeqText : kSeqMode13h;
  crtc = text ? kCrtcText : kCrtcMode13h;
  attr = text ? kAttrText : kAttrMode13h;
  gc = text ? kGcText : kGcMode13h;
  misc_output = text ? 0x67 : 0x63;
  pel_mask = 0xFF;
  if (text) {
    dac.fill(0);
    const auto p = default_palette_text();
    std::copy_n(p.begin(), 64 * 3, dac.begin());
  } else {
    dac = default_palette_mode13h();
  }
  dac_write_index = dac_write_component = 0;
  dac_read_index = dac_read_component = 0;
  uint8_t* bda = m.mem_at(0x400, 0x100);
  bda[0x49] = wanted;
  bda[0x4A] = text ? 80 : 40;
  bda[0x4B] = 0;
  bda[0x84] = text ? 24 : 24;
  bda[0x85] = text ? 16 : 8;
  std::memset(bda + 0x50, 0, 16);  // cursor positions of the eight pages
  if (!keep_memory) {
    if (text) {
      uint8_t* t = m.mem_at(0xB8000, 0x8000);
      for (int i = 0; i < 0x8000; i += 2) {
        t[i] = 0x20;
        t[i + 1] = 0x07;
      }
    } else {
      std::memset(m.mem_at(0xA0000, 0x10000), 0, 0x10000);
    }
  }
  return true;
}

bool Vga::retrace_at(Nanos t) {
  const int64_t dot = ns_to_dots(t) % kDotsPerFrame;
  return dot >= kRetraceStartLine * kDotsPerLine && dot < (kRetraceStartLine + kRetraceLines) * kDotsPerLine;
}

Nanos Vga::next_retrace_edge(Nanos t) {
  const int64_t frame = frame_at(t);
  for (int64_t f = frame; f <= frame + 1; ++f) {
    const Nanos start = retrace_start_ns(f);
    if (start > t) return start;
    const Nanos end = retrace_end_ns(f);
    if (end > t) return end;
  }
  return retrace_start_ns(frame + 2);
}

uint8_t Vga::input_status(Nanos t) {
  attr_flipflop_data = false;
  const int64_t dot = ns_to_dots(t) % kDotsPerFrame;
  const bool blank = dot / kDotsPerLine >= kVisibleLines || dot % kDotsPerLine >= kVisibleDots;
  return static_cast<uint8_t>((retrace_at(t) ? 0x08 : 0) | (blank ? 0x01 : 0));
}

uint8_t Vga::read(Machine& m, uint16_t port) {
  switch (port) {
    case 0x3C0: return attr_index;
    case 0x3C1: return (attr_index & 0x1F) < attr.size() ? attr[attr_index & 0x1F] : 0xFF;
    case 0x3C4: return seq_index;
    case 0x3C5: return seq_index < seq.size() ? seq[seq_index] : 0xFF;
    case 0x3C6: return pel_mask;
    case 0x3C7: return dac_state;
    case 0x3C8: return dac_write_index;
    case 0x3C9: {
      const uint8_t v = dac[dac_read_index * 3 + dac_read_component] & 0x3F;
      if (++dac_read_component == 3) {
        dac_read_component = 0;
        ++dac_read_index;  // wraps from 255 to 0
      }
      return v;
    }
    case 0x3CC: return misc_output;
    case 0x3CE: return gc_index;
    case 0x3CF: return gc_index < gc.size() ? gc[gc_index] : 0xFF;
    case 0x3D4: return crtc_index;
    case 0x3D5: return crtc_index < crtc.size() ? crtc[crtc_index] : 0xFF;
    case 0x3DA: return input_status(m.op_time());
    default: return 0xFF;
  }
}

void Vga::write(Machine& /*m*/, uint16_t port, uint8_t value) {
  switch (port) {
    case 0x3C0:
      if (!attr_flipflop_data) {
        attr_index = value;
      } else if ((attr_index & 0x1F) < attr.size()) {
        attr[attr_index & 0x1F] = value;
      }
      attr_flipflop_data = !attr_flipflop_data;
      break;
    case 0x3C2: misc_output = value; break;
    case 0x3C4: seq_index = value; break;
    case 0x3C5:
      if (seq_index < seq.size()) seq[seq_index] = value;
      break;
    case 0x3C6: pel_mask = value; break;
    case 0x3C7:
      dac_read_index = value;
      dac_read_component = 0;
      dac_state = 0x03;
      break;
    case 0x3C8:
      dac_write_index = value;
      dac_write_component = 0;
      dac_state = 0x00;
      break;
    case 0x3C9:
      // The PC VGA DAC keeps only 6 bits of each component.
      dac[dac_write_index * 3 + dac_write_component] = value & 0x3F;
      if (++dac_write_component == 3) {
        dac_write_component = 0;
        ++dac_write_index;  // wraps from 255 to 0
      }
      break;
    case 0x3CE: gc_index = value; break;
    case 0x3CF:
      if (gc_index < gc.size()) gc[gc_index] = value;
      break;
    case 0x3D4: crtc_index = value; break;
    case 0x3D5: {
      if (crtc_index >= crtc.size()) break;
      const bool protect = (crtc[0x11] & 0x80) != 0;
      if (protect && crtc_index <= 0x07) {
        if (crtc_index == 0x07) {
          crtc[7] = static_cast<uint8_t>((crtc[7] & ~kOverflowLineCompareBit) | (value & kOverflowLineCompareBit));
        }
        break;
      }
      crtc[crtc_index] = value;
      break;
    }
    default: break;
  }
}

DisplaySnapshot Vga::snapshot(const Machine& m, Nanos t) const {
  DisplaySnapshot s;
  s.mode = mode;
  s.screen_off = screen_off();
  s.dac = dac;
  s.pel_mask = pel_mask;
  for (int i = 0; i < 16; ++i) s.attribute_palette[i] = attr[i] & 0x3F;
  s.blink_enabled = (attr[0x10] & 0x08) != 0;
  s.cursor_offset = static_cast<uint16_t>((crtc[0x0E] << 8) | crtc[0x0F]);
  s.cursor_start = crtc[0x0A];
  s.cursor_end = crtc[0x0B];
  s.frame = frame_at(t);
  if (mode == 0x13) {
    const uint8_t* v = m.mem_at(0xA0000, 64000);
    s.memory.assign(v, v + 64000);
  } else {
    const uint16_t start = static_cast<uint16_t>((crtc[0x0C] << 8) | crtc[0x0D]);
    const uint8_t* v = m.mem_at(0xB8000 + start * 2u, 4000);
    s.memory.assign(v, v + 4000);
  }
  return s;
}

}  // namespace pc
