// Just enough of H.264's syntax to repeat a picture without encoding it.
//
// A still screen is most of a show's frames while it waits for a key, and an
// encoder spends two thirds of a changing frame's time on a frame equal to
// the last. An equal frame is written here instead as a P picture whose
// macroblocks are all skipped (a copy of the picture before, exactly: every
// skipped macroblock's motion is predicted as none), as a reference picture
// like the encoder's own; the encoder's later pictures in the run are then
// numbered on past the copies (their frame_num rewritten), so that the
// decoder's count of reference pictures stays whole. Only streams whose
// pictures are ordered by frame_num (picture order count type 2, frames, one
// slice group, CAVLC) can be so continued; for any other, `StreamFacts` is
// not found and every frame is encoded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace recording::h264 {

// Where the NAL units of an Annex B stream lie: each from its header byte to
// the next start code.
struct NalSpan {
  size_t begin = 0;
  size_t end = 0;
};
std::vector<NalSpan> nal_units(const uint8_t* data, size_t size);
inline int nal_type(uint8_t header) { return header & 0x1F; }

// A NAL unit's bytes without the emulation prevention bytes, and back.
std::vector<uint8_t> unescape(const uint8_t* nal, size_t size);
void append_escaped(std::vector<uint8_t>& out, const std::vector<uint8_t>& rbsp);

// What a repeated picture must agree on with the stream's parameter sets.
struct StreamFacts {
  int log2_max_frame_num = 4;
  uint32_t macroblocks = 0;
  uint32_t pps_id = 0;
  bool deblocking_control = false;  // slices say whether to deblock
};
// From a sequence and a picture parameter set (NAL units with their header
// byte, escaped); nullopt unless the stream can be continued as above.
std::optional<StreamFacts> read_parameter_sets(const uint8_t* sps, size_t sps_size, const uint8_t* pps,
                                               size_t pps_size);

// An access unit (start code and one NAL unit): the picture before, again,
// as reference picture number `frame_num`.
std::vector<uint8_t> repeat_picture(const StreamFacts& facts, uint32_t frame_num);

// Appends the access unit `au` (Annex B) to `out` with every non-IDR
// slice's frame_num set to `frame_num`; false when a slice cannot be read.
bool append_renumbered(std::vector<uint8_t>& out, const uint8_t* au, size_t size, const StreamFacts& facts,
                       uint32_t frame_num);

}  // namespace recording::h264
