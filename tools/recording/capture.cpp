/*
 * Runs a show headless and passes its pictures and sound to an Output as they come. For each
 * screen the frame callback asks the picker how many output frames it fills, releases the sound up
 * to that moment, then writes the picture. SoundGate holds the mix back because the end is not
 * known until the run is over. After the run, capture settles the cut and releases the last sound
 * up to it.
 */
#include "recording/capture.h"

#include <algorithm>
#include <cstring>

#include "format/picture_file.h"
#include "hosts/keys/key_script.h"
#include "pc/audio/band_limited.h"
#include "pc/audio/listening.h"

namespace recording {

Framer::Framer(Framing framing, Size canvas)
    : framing_(framing), canvas_size_(canvas), canvas_(static_cast<size_t>(canvas.width) * canvas.height * 3, 0) {}

// The returned pointer is to canvas_, which the next call may overwrite.
const uint8_t* Framer::picture(const pc::DisplaySnapshot& snapshot) {
  media::RgbImage screen = pc::render_display(snapshot);
  // scaler_ is null until the first picture, so that one is not taken for a repeat.
  unchanged_ = scaler_ && screen.width == last_.width && screen.height == last_.height && screen.rgb == last_.rgb;
  if (unchanged_) return canvas_.data();
  const Placement p = place(pc::DisplaySize{screen.width, screen.height}, canvas_size_, framing_);
  if (!scaler_ || p != placement_ || scaler_->source_width() != screen.width ||
      scaler_->source_height() != screen.height) {
    scaler_ = std::make_unique<media::RgbSharpScaler>(screen.width, screen.height, p.width, p.height);
    // A same-sized placement is covered wholly by the new picture; one that moved would leave old
    // pixels in the bars.
    if (p != placement_) std::fill(canvas_.begin(), canvas_.end(), 0);  // the bars
    placement_ = p;
  }
  const size_t stride = static_cast<size_t>(canvas_size_.width) * 3;
  // Start of the placed picture, 3 bytes a pixel: on a canvas 640 wide the stride is 1920, so x
  // 10, y 2 starts at byte 3870.
  scaler_->scale(screen.rgb.data(), &canvas_[static_cast<size_t>(p.y) * stride + static_cast<size_t>(p.x) * 3],
                 stride);
  last_ = std::move(screen);
  return canvas_.data();
}

// Until first_ is reached pending_ stays empty, so base_ can simply move on. With first_ 100 and
// base_ 0, a block of 150 drops 100 and keeps 50.
void SoundGate::frames(const int16_t* data, size_t count) {
  if (base_ + static_cast<int64_t>(pending_.size()) < first_) {
    // Still before the recording's start: keep only what reaches into it.
    const int64_t skip = std::min<int64_t>(first_ - base_, static_cast<int64_t>(count));
    base_ += skip;
    data += skip;
    count -= static_cast<size_t>(skip);
  }
  pending_.insert(pending_.end(), data, data + count);
}

// end is an index on the show's timeline. With base_ 100, 50 pending and end 120, 20 go out, base_
// becomes 120 and 30 wait.
bool SoundGate::release_until(int64_t end) {
  const int64_t n = std::min<int64_t>(end - base_, static_cast<int64_t>(pending_.size()));
  if (n <= 0) return true;
  // Gain is applied to just the part erased below, so no sample is scaled twice.
  pc::audio::apply_listening_gain(pending_.data(), static_cast<size_t>(n), gain_);
  const bool ok = !out_ || out_->sound(pending_.data(), static_cast<size_t>(n));
  pending_.erase(pending_.begin(), pending_.begin() + n);
  base_ += n;
  written_ += n;
  return ok;
}

CaptureResult capture(const pc::Program& program, const CaptureSettings& settings, Output* out, Size canvas,
                      const std::function<void(const std::string&)>& message,
                      const std::function<void(pc::Nanos)>& progress) {
  CaptureResult result;
  FramePicker picker(settings.from, settings.fps);
  result.start = picker.start();
  SoundGate sound(out, pc::audio::frames_before(result.start), settings.gain);
  std::unique_ptr<Framer> framer;
  if (out && !out->takes_screens()) framer = std::make_unique<Framer>(settings.framing, canvas);
  bool stop_asked = false;

  // A failed output or --to reached: the rest of the show is not wanted, so
  // it is asked to stop (its shutdown then runs, unrecorded).
  auto stop = [&](pc::Pc& m) {
    // The show keeps running through its shutdown after this; stop_asked makes the frame callback
    // ignore those screens.
    if (!stop_asked) m.request_stop(keys::kStopKey);
    stop_asked = true;
  };

  headless::RunOutput run_output;
  run_output.message = message;
  run_output.written = [&message](const std::string& path, const std::string& what) { message(path + ": " + what); };
  if (out) run_output.sound = &sound;
  run_output.frame = [&](pc::Pc& m, const pc::DisplaySnapshot& snapshot) {
    if (!result.ok || stop_asked) return;
    // Once the script has run out the show is being shut down: not wanted.
    if (m.stop_reason() == pc::StopReason::by_host(headless::kScriptRanOut)) return;
    const pc::Nanos t = pc::retrace_start_ns(snapshot.frame);
    if (settings.interrupted && settings.interrupted()) {
      result.end = CaptureEnd::Interrupted;
      result.cut = t;
      stop(m);
      return;
    }
    // A frame whose retrace falls exactly on --to is still recorded.
    if (t > settings.to) {
      result.end = CaptureEnd::ToReached;
      stop(m);
      return;
    }
    // n is 0 for a screen the chosen rate skips, and above 1 when one screen fills several output
    // frames.
    const int64_t n = picker.take(snapshot.frame);
    if (n == 0) return;
    (pc::display_size(snapshot).width == format::screen_width ? result.graphics_shown : result.text_shown) = true;
    result.frames += n;
    if (progress) progress(t);
    if (!out) return;
    // Sound goes out up to the picture's own time before the picture does.
    bool ok = sound.release_until(pc::audio::frames_before(t));
    if (out->takes_screens()) {
      ok = ok && out->screen(snapshot, n);
    } else {
      const uint8_t* rgb = framer->picture(snapshot);
      for (int64_t i = 0; i < n && ok; ++i) ok = out->frame(rgb);
    }
    if (!ok) {
      result.ok = false;
      stop(m);
    }
  };

  headless::RunReport report;
  headless::run_headless(program, settings.run, run_output, &report);

  if (result.end == CaptureEnd::ToReached) {
    // The screen that revealed the end lies past --to, so the cut is --to itself and not that
    // screen's time.
    result.cut = settings.to;
  } else if (result.end == CaptureEnd::Interrupted) {
    // Cut at the frame it was seen at, which is not recorded.
  } else if (report.outcome.stopped == pc::StopReason::by_host(headless::kScriptRanOut)) {
    result.end = CaptureEnd::ScriptRanOut;
    result.cut = report.outcome.stopped_at;
  } else {
    // The show may end after --to without another screen to show it, hence the cap.
    result.cut = std::min(report.end, settings.to);
  }
  // Sends the sound between the last picture and the cut; what the shutdown played after the cut
  // stays in the gate. A failed output is sent nothing more.
  if (result.ok && !sound.release_until(pc::audio::frames_before(result.cut))) result.ok = false;
  result.samples = sound.written();
  if (!result.ok && out) result.error = out->error();
  return result;
}

}  // namespace recording
