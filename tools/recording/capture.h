// A show recorded on the virtual clock: the frames the picker wants,
// rendered and scaled into the recording's one size, and the sound from the
// recording's start to its end, handed to an Output as the show runs.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/headless/run.h"
#include "media/scale.h"
#include "pc/audio/mixer.h"
#include "recording/output.h"
#include "recording/plan.h"

namespace recording {

struct CaptureSettings {
  headless::RunOptions run;
  Framing framing = Framing::Aspect4x3;
  std::optional<Rate> fps;  // nullopt: every frame of the VGA
  pc::Nanos from = 0;
  pc::Nanos to = pc::kNever;
  // The gain the sound is played at (pc/audio/listening.h).
  float gain = 1.0f;
  // Asked at every frame: true when the recording is to end there.
  std::function<bool()> interrupted;
};

enum class CaptureEnd {
  ShowEnded,      // the show ended by itself (its shutdown included)
  ScriptRanOut,   // it waited for a key the script no longer had: cut there
  ToReached,      // it still ran at --to: cut there
  Interrupted,    // a signal asked the recording to end: cut there
};

struct CaptureResult {
  bool ok = true;
  std::string error;
  CaptureEnd end = CaptureEnd::ShowEnded;
  pc::Nanos start = 0;   // the recording's time 0 on the timeline
  pc::Nanos cut = 0;     // and its end
  int64_t frames = 0;    // output frames
  int64_t samples = 0;   // output sound frames (48 kHz)
  bool text_shown = false;      // the text screen is among the frames
  bool graphics_shown = false;  // mode 13h is
};

// One screen after another as the recording's pictures: rendered, placed and
// scaled; a screen equal to the last one costs no scaling.
class Framer {
 public:
  Framer(Framing framing, Size canvas);
  const uint8_t* picture(const pc::DisplaySnapshot& snapshot);
  // The last picture was the one before it again.
  bool unchanged() const { return unchanged_; }

 private:
  Framing framing_;
  Size canvas_size_;
  std::vector<uint8_t> canvas_;
  media::RgbImage last_;
  Placement placement_;
  std::unique_ptr<media::RgbSharpScaler> scaler_;
  bool unchanged_ = false;
};

// The mix as it comes, held back until the recording is known to reach it,
// then written from the recording's first sound frame on.
class SoundGate final : public pc::audio::FrameSink {
 public:
  SoundGate(Output* out, int64_t first, float gain) : out_(out), first_(first), base_(0), gain_(gain) {}
  void frames(const int16_t* data, size_t count) override;
  // Writes every frame before `end` that has come; false when the output failed.
  bool release_until(int64_t end);
  int64_t written() const { return written_; }

 private:
  Output* out_;
  int64_t first_;  // frames before it are not part of the recording
  int64_t base_;   // index of pending_[0]
  float gain_;
  std::vector<int16_t> pending_;
  int64_t written_ = 0;
};

// Runs the show and records it into `out` at `canvas` size; without an
// output, only finds which screens the recording would hold (for the
// native size). `progress` hears the show's time as it goes.
CaptureResult capture(const pc::Program& program, const CaptureSettings& settings, Output* out, Size canvas,
                      const std::function<void(const std::string&)>& message,
                      const std::function<void(pc::Nanos)>& progress);

}  // namespace recording
