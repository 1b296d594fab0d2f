// A recording as a GIF, made here without ffmpeg: each screen at the VGA's
// own pixels (or whole multiples of them) with its own exact colours, only
// its changes stored, stills held as one frame (see recording/gif.h).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "recording/gif.h"
#include "recording/output.h"
#include "recording/plan.h"

namespace recording {

// Where output frame j of a recording at `rate` begins in a GIF, in its
// hundredths of a second: j / rate rounded to the nearest, so that every
// delay, the difference of two of these, carries the rounding on.
int64_t gif_time_cs(int64_t frame, Rate rate);

class GifOutput final : public Output {
 public:
  GifOutput() = default;
  ~GifOutput() override;
  GifOutput(const GifOutput&) = delete;
  GifOutput& operator=(const GifOutput&) = delete;

  // Writes into the file at `path` (there already, replaced), named `name`
  // in messages: frames of `canvas` size at `rate`, screens placed as native
  // framing places them.
  bool start(const std::string& path, const std::string& name, Size canvas, Rate rate, std::string& error);
  bool takes_screens() const override { return true; }
  bool screen(const pc::DisplaySnapshot& snapshot, int64_t copies) override;
  bool frame(const uint8_t* rgb) override;
  bool sound(const int16_t*, size_t) override { return true; }  // a GIF has none
  bool finish() override;
  std::string error() const override { return error_; }
  // Frames written so far: the frames given, less those that were the same
  // picture again.
  int64_t frames_stored() const { return encoder_ ? encoder_->frames_stored() : 0; }

 private:
  bool show(int64_t copies);
  bool write_out();

  std::string name_;
  int fd_ = -1;
  Size canvas_size_;
  Rate rate_;
  std::unique_ptr<GifEncoder> encoder_;
  std::vector<Rgb24> canvas_;
  media::RgbImage last_;  // the screen the canvas shows
  Placement placement_;
  int64_t frames_ = 0;  // output frames given
  std::string error_;
};

}  // namespace recording
