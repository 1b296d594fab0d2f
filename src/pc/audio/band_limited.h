// Band-limited synthesis of held outputs on the 48 kHz output grid.
//
// A D/A converter holds each value until the next, so its output is a sum of
// steps. Each step is placed at its exact time as a band-limited step (a
// windowed-sinc impulse, integrated), so no edge aliases. The steps are kept
// as differences in a delta buffer; a leaky integrator turns them back into
// levels and, leaking, is also the DC blocker: a level held for long decays
// to zero, so 80h is silence and a DAC left anywhere does not stay offset.
#pragma once
#include <cstdint>
#include <limits>
#include <vector>

#include "pc/timeline.h"

namespace pc::audio {

constexpr int64_t kOutputRateHz = 48'000;

// Output frame n sits at n / 48000 s. In nanoseconds that is n * 125000 / 6,
// so positions are kept as a whole frame and a remainder out of 125000.
constexpr int64_t kPositionDen = kNanosPerSecond / 8'000;       // 125000
constexpr int64_t kPositionNum = kOutputRateHz / 8'000;         // 6

struct FramePosition {
  int64_t frame = 0;      // the frame at or before the time
  int64_t remainder = 0;  // how far past it, out of kPositionDen
};

// Exact up to 48 years of timeline: far past the latest time a host names.
constexpr Nanos kLatestExactTime = std::numeric_limits<int64_t>::max() / kPositionNum;
static_assert(kLatestTime <= kLatestExactTime / 100, "the sound's grid holds every time a host may name");

constexpr FramePosition frame_position(Nanos t) {
  const int64_t scaled = t * kPositionNum;
  int64_t frame = scaled / kPositionDen;
  int64_t rem = scaled % kPositionDen;
  if (rem < 0) {
    rem += kPositionDen;
    --frame;
  }
  return {frame, rem};
}
// Frames that lie before `t` (frame n lies before t when its time is < t).
constexpr int64_t frames_before(Nanos t) {
  const FramePosition p = frame_position(t);
  return p.frame + (p.remainder > 0 ? 1 : 0);
}
// The time of frame n, rounded down to the nanosecond.
constexpr Nanos frame_time(int64_t frame) { return frame * kPositionDen / kPositionNum; }

// The band-limited step's table: kPhases + 1 rows of kTaps differences,
// one row per sub-frame position, interpolated between rows.
struct StepKernel {
  static constexpr int kHalfWidth = 15;  // the impulse spans +-15 frames
  static constexpr int kTaps = 2 * kHalfWidth + 2;
  static constexpr int kPhases = 256;
  // Where the band ends, in cycles per frame: 21.6 kHz at 48 kHz. The window
  // rolls off from there so that what folds back below 18 kHz is > 80 dB down.
  static constexpr double kCutoff = 0.45;
  static constexpr double kKaiserBeta = 8.0;

  alignas(64) float taps[kPhases + 1][kTaps];
  // The integral of |impulse|: how far a band-limited signal can overshoot
  // the range of the held signal it comes from, as a factor of that range.
  double overshoot_bound = 1.0;

  static const StepKernel& get();

 private:
  StepKernel();
};

class BandLimitedSynth {
 public:
  // dc_cutoff_hz 0 makes the integrator lossless (no DC blocker).
  explicit BandLimitedSynth(double dc_cutoff_hz);

  // A step of `delta` at time t. A step too early to land in frames not yet
  // rendered is moved to the first place that can still take it.
  void add_step(Nanos t, double delta);
  // The first frame that a step at or after `t` can change.
  static int64_t first_frame_touched(Nanos t) {
    return frame_position(t).frame - StepKernel::kHalfWidth + 1;
  }
  // Integrates frames up to (not including) `end` into `out` (appended).
  void render(int64_t end, std::vector<double>& out);
  int64_t rendered() const { return rendered_; }
  // No step waits to be rendered and the level is within `within` of 0: as
  // the level only decays from here, so does every frame to come.
  bool settled(double within) const;
  // Nothing sounds and no step waits: every frame from here is exactly 0.
  bool at_rest() const { return level_ == 0.0 && no_step_waits(); }
  // At rest: on to `end` without working out its zeros.
  void rest_to(int64_t end) {
    if (end > rendered_) rendered_ = end;
    level_ = 0.0;  // as integrating would leave it, +0 even after a -0
  }

 private:
  void reserve_to(int64_t frame_end);
  bool no_step_waits() const;

  const StepKernel& kernel_;
  double leak_;
  double level_ = 0.0;
  int64_t rendered_ = 0;      // frames [0, rendered_) are out
  std::vector<double> deltas_;  // ring: frame n at n & mask_
  int64_t mask_ = 0;
};

}  // namespace pc::audio
