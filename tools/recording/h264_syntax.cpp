#include "recording/h264_syntax.h"

#include <cstdint>
#include <cstring>

namespace recording::h264 {

namespace {

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
constexpr int kSliceNonIdr = 1;

// Reads an RBSP bit by bit; past its end every read fails (`ok` false).
class BitReader {
 public:
  BitReader(const std::vector<uint8_t>& bytes, size_t first_byte) : bytes_(bytes), bit_(first_byte * 8) {}
  uint32_t u(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (bit_ >= bytes_.size() * 8) {
        ok = false;
        return 0;
      }
      v = (v << 1) | ((bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
      ++bit_;
    }
    return v;
  }
  uint32_t ue() {
    int zeros = 0;
    while (ok && u(1) == 0) {
      if (++zeros > 31) ok = false;
    }
    if (!ok) return 0;
    return ((1u << zeros) - 1) + u(zeros);
  }
  int32_t se() {
    const uint32_t k = ue();
    return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
  }
  size_t bit() const { return bit_; }
  bool ok = true;

 private:
  const std::vector<uint8_t>& bytes_;
  size_t bit_;
};

class BitWriter {
 public:
  void u(int n, uint32_t v) {
    for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1u);
  }
  void ue(uint32_t v) {
    const uint64_t code = static_cast<uint64_t>(v) + 1;
    int length = 0;
    while ((code >> length) > 1) ++length;
    u(length, 0);
    for (int i = length; i >= 0; --i) bit(static_cast<uint32_t>((code >> i) & 1u));
  }
  void se(int32_t v) { ue(v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * v)); }
  // rbsp_trailing_bits: a one, then zeros to the byte's end.
  std::vector<uint8_t> finish() {
    bit(1);
    while (count_ % 8) bit(0);
    return bytes_;
  }

 private:
  void bit(uint32_t b) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
    ++count_;
  }
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;
};

// The profiles whose sequence parameter sets name a chroma format.
bool names_chroma_format(uint32_t profile) {
  for (uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u})
    if (profile == p) return true;
  return false;
}

// Slice header fields up to frame_num take at most 1 + 9 + 9 + 16 bits
// after the NAL header byte.
constexpr size_t kHeadBytes = 16;

// Unescapes the start of a NAL unit into `rbsp`: at least `want` bytes,
// ending in one that is not zero, or the whole unit. The escaped bytes taken.
size_t unescape_head(const uint8_t* nal, size_t size, size_t want, std::vector<uint8_t>& rbsp) {
  int zeros = 0;
  size_t i = 0;
  for (; i < size; ++i) {
    if (rbsp.size() >= want && rbsp.back() != 0) break;
    const uint8_t b = nal[i];
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    rbsp.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return i;
}

}  // namespace

std::vector<NalSpan> nal_units(const uint8_t* data, size_t size) {
  std::vector<NalSpan> spans;
  size_t i = 0;
  auto next_start = [&](size_t from) {
    // The position after the next 00 00 01, or size.
    for (size_t k = from; k + 2 < size; ++k) {
      const void* zero = std::memchr(data + k, 0, size - k);
      if (!zero) return size;
      k = static_cast<size_t>(static_cast<const uint8_t*>(zero) - data);
      if (k + 2 < size && data[k + 1] == 0 && data[k + 2] == 1) return k + 3;
    }
    return size;
  };
  i = next_start(0);
  while (i < size) {
    const size_t following = next_start(i);
    size_t end = following == size ? size : following - 3;
    while (end > i && data[end - 1] == 0) --end;  // a four-byte start code's zero, or trailing zeros
    spans.push_back({i, end});
    i = following;
  }
  return spans;
}

std::vector<uint8_t> unescape(const uint8_t* nal, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  unescape_head(nal, size, SIZE_MAX, out);
  return out;
}

void append_escaped(std::vector<uint8_t>& out, const std::vector<uint8_t>& rbsp) {
  int zeros = 0;
  for (const uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
}

std::optional<StreamFacts> read_parameter_sets(const uint8_t* sps_nal, size_t sps_size, const uint8_t* pps_nal,
                                               size_t pps_size) {
  if (sps_size < 2 || pps_size < 2 || nal_type(sps_nal[0]) != 7 || nal_type(pps_nal[0]) != 8) return std::nullopt;
  StreamFacts facts;
  const std::vector<uint8_t> sps = unescape(sps_nal, sps_size);
  BitReader s(sps, 1);
  const uint32_t profile = s.u(8);
  s.u(8);  // constraint flags
  s.u(8);  // level
  const uint32_t sps_id = s.ue();
  if (names_chroma_format(profile)) {
    if (s.ue() == 3 && s.u(1) != 0) return std::nullopt;  // colour planes coded apart
    s.ue();                                                // bit depths
    s.ue();
    s.u(1);                                 // lossless transform bypass
    if (s.u(1) != 0) return std::nullopt;  // scaling matrices
  }
  facts.log2_max_frame_num = static_cast<int>(s.ue()) + 4;
  if (s.ue() != 2) return std::nullopt;  // pictures ordered by a count of their own
  s.ue();                                // reference frames
  s.u(1);                                // gaps in frame_num
  const uint32_t width_mbs = s.ue() + 1;
  const uint32_t height_mbs = s.ue() + 1;
  if (s.u(1) != 1) return std::nullopt;  // fields
  if (!s.ok || facts.log2_max_frame_num > 16) return std::nullopt;
  facts.macroblocks = width_mbs * height_mbs;

  const std::vector<uint8_t> pps = unescape(pps_nal, pps_size);
  BitReader p(pps, 1);
  facts.pps_id = p.ue();
  if (p.ue() != sps_id) return std::nullopt;
  if (p.u(1) != 0) return std::nullopt;  // CABAC
  p.u(1);                                // bottom field order
  if (p.ue() != 0) return std::nullopt;  // slice groups
  p.ue();                                // reference indices by default
  p.ue();
  if (p.u(1) != 0) return std::nullopt;  // weighted prediction
  p.u(2);
  p.se();  // QP, QS, chroma offset
  p.se();
  p.se();
  facts.deblocking_control = p.u(1) != 0;
  p.u(1);                                // constrained intra
  if (p.u(1) != 0) return std::nullopt;  // redundant pictures
  if (!p.ok) return std::nullopt;
  return facts;
}

std::vector<uint8_t> repeat_picture(const StreamFacts& facts, uint32_t frame_num) {
  BitWriter w;
  w.u(8, 0x41);  // nal_ref_idc 2 (a reference picture), a non-IDR slice
  w.ue(0);       // first macroblock
  w.ue(0);       // a P slice
  w.ue(facts.pps_id);
  w.u(facts.log2_max_frame_num, frame_num & ((1u << facts.log2_max_frame_num) - 1));
  w.u(1, 0);  // the default number of reference indices
  w.u(1, 0);  // the reference list as it is
  w.u(1, 0);  // references marked by the sliding window
  w.se(0);    // QP as the picture parameter set says (nothing is coded)
  if (facts.deblocking_control) w.ue(1);  // no deblocking
  w.ue(facts.macroblocks);                // every macroblock skipped
  std::vector<uint8_t> au(std::begin(kStartCode), std::end(kStartCode));
  append_escaped(au, w.finish());
  return au;
}

bool append_renumbered(std::vector<uint8_t>& out, const uint8_t* au, size_t size, const StreamFacts& facts,
                       uint32_t frame_num) {
  const uint32_t value = frame_num & ((1u << facts.log2_max_frame_num) - 1);
  for (const NalSpan& span : nal_units(au, size)) {
    out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
    const uint8_t* nal = au + span.begin;
    const size_t length = span.end - span.begin;
    if (length == 0 || nal_type(nal[0]) != kSliceNonIdr) {
      out.insert(out.end(), nal, nal + length);
      continue;
    }
    // Only the slice header's start is read and written again: the rest
    // follows as it was, which holds because the part rewritten ends in a
    // byte that is not zero, so no emulation prevention byte spans the cut.
    std::vector<uint8_t> rbsp;
    const size_t cut = unescape_head(nal, length, kHeadBytes, rbsp);
    BitReader r(rbsp, 1);
    r.ue();  // first macroblock
    r.ue();  // slice type
    if (r.ue() != facts.pps_id) return false;
    const size_t at = r.bit();
    const uint32_t had = r.u(facts.log2_max_frame_num);
    if (!r.ok) return false;
    if (had == value) {
      out.insert(out.end(), nal, nal + length);
      continue;
    }
    for (int i = 0; i < facts.log2_max_frame_num; ++i) {
      const size_t bit = at + static_cast<size_t>(i);
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
      if ((value >> (facts.log2_max_frame_num - 1 - i)) & 1u)
        rbsp[bit / 8] |= mask;
      else
        rbsp[bit / 8] &= static_cast<uint8_t>(~mask);
    }
    append_escaped(out, rbsp);
    out.insert(out.end(), nal + cut, nal + length);
  }
  return true;
}

}  // namespace recording::h264
