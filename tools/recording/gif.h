// GIF89a made here: every picture the VGA shows holds at most 256 colours,
// so each frame keeps its own exact colours in a table of its own. Only
// the rectangle that changed since the frame before is stored, either its
// changed pixels alone (the pixels that stay are transparent) or all of it
// in its own colours, whichever codes smaller; a picture that stays is one
// frame whose delay grows, and the delays, in GIF's hundredths of a second,
// are rounded from each frame's exact time so that their sum is exact.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace recording {

// A colour as 0xRRGGBB. Never 0xFFFFFFFF, which stands for "nothing shown yet".
using Rgb24 = uint32_t;

// LZW as GIF codes it: variable-width codes of up to 12 bits, a clear code
// when the table is full. Codes `count` indices into a colour table of
// 2^`table_bits` entries and appends the minimum code size byte and the
// data sub-blocks with their terminator. False, with `out` unfinished, as
// soon as the codes take more than `most_bytes`.
bool gif_lzw(const uint8_t* indices, size_t count, int table_bits, std::vector<uint8_t>& out,
             size_t most_bytes = SIZE_MAX);

// A GIF file's bytes, made frame by frame. The caller writes bytes() out
// whenever it likes and clears them.
class GifEncoder {
 public:
  GifEncoder(int width, int height);

  // The header, the screen's size and the loop forever.
  void begin();
  // The picture `canvas` (width x height colours) follows, shown from the
  // hundredth `at_cs` on (counted from the file's start). The frame before
  // it is stored with the delay up to there; nothing is stored when the
  // picture is the same.
  void show(const Rgb24* canvas, int64_t at_cs);
  // The last picture lasts until `end_cs`; the trailer.
  void end(int64_t end_cs);

  std::vector<uint8_t>& bytes() { return out_; }
  int64_t frames_stored() const { return frames_stored_; }

 private:
  // Writes the pending frame with its delay up to `until_cs` (and frames of
  // nothing after it where a delay would not fit in 16 bits).
  void flush_pending(int64_t until_cs);
  struct Box {
    int x = 0, y = 0, w = 0, h = 0;
  };
  // Codes the pixels that differ from what is shown into pending_, as one
  // image (the smaller of the two ways below) or, with more colours than
  // either takes, several; the last one's delay is filled in at
  // pending_delay_at_ once it is known.
  void code_changes(const Rgb24* canvas);
  // Into partial_: the changed pixels in `box` in their `count` colours
  // (colours_), every other pixel transparent. Returns the delay's offset.
  size_t code_partial(const Box& box, size_t count);
  // Into whole_: every pixel in `box` in its colour; false when it has more
  // than a table holds or takes more than `most_bytes`.
  bool code_whole(const Box& box, const Rgb24* canvas, size_t most_bytes, size_t& delay_at);
  // Into pending_: the changed pixels among colours first..first+count.
  void code_image(const std::vector<Rgb24>& colours, size_t first, size_t count, const Rgb24* canvas);

  int width_, height_;
  std::vector<Rgb24> shown_;     // what a decoder shows now
  std::vector<uint8_t> out_;
  std::vector<uint8_t> pending_;  // the last change, its delay not yet known
  size_t pending_delay_at_ = 0;   // offset of its delay in pending_
  int64_t pending_since_cs_ = -1;
  int64_t frames_stored_ = 0;
  static constexpr uint32_t kUnchanged = 0xFFFFFFFF;
  std::vector<uint32_t> changed_;  // each pixel's new colour among this change's, or kUnchanged
  // Scratch: the change's colours, the whole rectangle's, the indices, the
  // two ways of storing it.
  std::vector<Rgb24> colours_, whole_colours_;
  std::vector<uint8_t> indices_;
  std::vector<uint8_t> partial_, whole_;
};

}  // namespace recording
