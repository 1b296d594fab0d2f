// What a recording is made of, decided before and while the show runs, with
// nothing touched: the file's kind, its one picture size, where each screen
// goes in it, and which of the VGA's frames become which frames of the file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "pc/display.h"
#include "pc/timeline.h"

namespace recording {

enum class Container { Matroska, Mp4, WebM, Gif, Folder };

// The kind of file OUT names: .mkv .mp4 .webm .gif, or a folder (one that
// exists, a name ending in '/', or a name without an extension). nullopt
// with the reason for any other extension.
std::optional<Container> container_for(const std::string& out, bool is_directory, std::string& error);
const char* container_name(Container container);

// Frames per second as a fraction.
struct Rate {
  int64_t num = 0;
  int64_t den = 1;
  friend bool operator==(const Rate&, const Rate&) = default;
};
// The VGA's own rate in modes 03h and 13h: 25,175,000 / (800 x 449).
constexpr Rate kVgaRate{125'875, 1'796};
// GIF counts time in hundredths of a second, and browsers hold any frame
// shorter than two of them for ten: a GIF takes 50 frames a second at most.
constexpr bool fits_gif(Rate r) { return r.num <= 50 * r.den; }
// A GIF's own rate unless --fps says otherwise: every eighth frame of the
// VGA (8.76 a second). A fade rewrites each colour once in four frames, so
// every GIF frame holds two whole steps of it, and the text cursor, which
// blinks every eighth frame, is on in one GIF frame and off in the next.
// What a fade changes is stored again in every frame, so the file grows
// with the rate (the demo: 11.9 MB at this one, 25 MB at 50).
constexpr Rate kGifRate{kVgaRate.num, kVgaRate.den * 8};
// "70", "50", "30000/1001": nullopt unless a positive rate of at most 1000.
std::optional<Rate> parse_rate(const std::string& text);

// 4:3 as a display shows it (sharply scaled, as in the window), or the
// VGA's own pixels.
enum class Framing { Aspect4x3, Native };
struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
constexpr int kDefaultScale = 2;  // 4:3 at 640x480
constexpr int kMostScale = 8;
// The recording's one size: 4:3 at 320x240 times `scale`; native, the
// largest screen shown (720x400 when the text screen is in the recording,
// else 320x200) times `scale`.
Size canvas_size(Framing framing, int scale, bool text_shown);

// Where a screen of `native` size goes in the canvas: 4:3 fills it; native
// is enlarged by the largest whole factor that fits, centred (mode 13h in a
// recording that also holds the text screen is 640x400 between bars).
struct Placement {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Placement&, const Placement&) = default;
};
Placement place(pc::DisplaySize native, Size canvas, Framing framing);

// Which of the VGA's frames the file holds. Every frame from the one on
// screen at `from` by default; with a rate, output frame j is the VGA's
// frame on screen at from + j / rate.
// Whether a recording from `from` to `to` holds a frame: the VGA's frame on
// screen at `from` must reach its retrace (where it is taken) by `to`.
bool range_holds_a_frame(pc::Nanos from, pc::Nanos to);

class FramePicker {
 public:
  FramePicker(pc::Nanos from, std::optional<Rate> rate);
  // Where the recording's time 0 lies on the timeline (its sound starts there).
  pc::Nanos start() const { return start_; }
  // The VGA's frame `frame` has been shown: how many output frames it is.
  int64_t take(int64_t frame);
  int64_t frames_out() const { return next_; }

 private:
  pc::Nanos output_time(int64_t j) const;
  std::optional<Rate> rate_;
  pc::Nanos start_;
  int64_t first_frame_;
  int64_t next_ = 0;  // the next output frame
};

}  // namespace recording
