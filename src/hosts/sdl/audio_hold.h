// The desktop's sound output without SDL: when the sound card starts, and
// how the timeline keeps pace with it.
//
// The timeline follows the host's monotonic clock; the sound card takes
// frames at its own crystal's rate, which drifts from the host's by up to a
// few hundred parts per million. Left alone, the ring between them would
// slowly fill (latency grows) or empty (underruns). After every pull the
// frames still queued are averaged, and the timeline's rate trim is set in
// proportion to how far that average lies from the target: a ring that holds
// too much slows the timeline, one that holds too little speeds it up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "pc/audio/audio_ring.h"
#include "hosts/sdl/paced_clock.h"

namespace sdl {

constexpr int kAudioRate = 48'000;
// SDL's buffer: 10 ms, whole milliseconds so that SDL's timed drivers
// (disk, dummy), which sleep whole milliseconds per buffer, keep 48 kHz.
constexpr int kDeviceFrames = 480;
// Frames queued in the ring right after each pull: the margin against a late
// callback or a busy machine thread (16 ms).
constexpr int kRingTargetFrames = 960;
// The card starts when the ring holds this much: its first pull takes one
// buffer and leaves the target.
constexpr int kStartFrames = kRingTargetFrames + kDeviceFrames;
// What a DAC write waits before it is heard, at the target: the ring, the
// device's buffer and the mixer's 15 frames that wait for later steps.
constexpr int kLatencyFrames = kRingTargetFrames + kDeviceFrames + 15;

// Trim per frame of the average away from the target: 480 frames off (10 ms)
// reach the clamp; a drift of 100 ppm is held 5 frames from the target.
constexpr int32_t kTrimPpmPerFrame = 20;
constexpr int32_t trim_for_fill(int64_t average_fill, int64_t target) {
  const int64_t ppm = (target - average_fill) * kTrimPpmPerFrame;
  return ppm > kMaxTrimPpm ? kMaxTrimPpm : (ppm < -kMaxTrimPpm ? -kMaxTrimPpm : static_cast<int32_t>(ppm));
}

// A card whose clock is further off than the trim can follow (SDL's disk
// and dummy drivers sleep whole milliseconds and run about 1 % slow) would
// let the ring grow without end: once the average lies more than this above
// the target, the frames over the target are skipped in one go. A real card
// never gets there; its drift is a few hundred ppm at most.
constexpr int64_t kSkipAboveFrames = 240;  // 5 ms
constexpr int64_t frames_to_skip(int64_t average_fill, int64_t queued, int64_t target) {
  return average_fill > target + kSkipAboveFrames && queued > target ? queued - target : 0;
}

// The controller's state, on the sound card's thread.
class LatencyHold {
 public:
  // The average follows the fill with a time constant of 16 pulls (160 ms),
  // smoothing the machine thread's bursts and the callbacks' jitter.
  static constexpr int64_t kSmoothing = 16;
  explicit LatencyHold(int64_t target) : target_(target) {}

  struct Step {
    int32_t trim_ppm;  // for the clock
    int64_t skip;      // frames to take from the ring and throw away now
  };
  // After each pull, the frames still queued.
  Step after_pull(int64_t queued) {
    scaled_average_ = pulls_++ == 0 ? queued * kSmoothing : scaled_average_ + queued - scaled_average_ / kSmoothing;
    const int64_t skip = frames_to_skip(average(), queued, target_);
    if (skip > 0) {
      skipped_ += skip;
      scaled_average_ = target_ * kSmoothing;
    }
    return {trim_for_fill(average(), target_), skip};
  }
  int64_t average() const { return scaled_average_ / kSmoothing; }
  int64_t pulls() const { return pulls_; }
  int64_t skipped() const { return skipped_; }

 private:
  int64_t target_;
  int64_t scaled_average_ = 0;  // kSmoothing times the average
  int64_t pulls_ = 0;
  int64_t skipped_ = 0;
};

// Between the mixer and the ring, on the machine thread: calls `start` once,
// when the ring first holds `start_frames`. So the card begins with frames
// the PC made, never with padding of its own, and at the target latency.
class StartGate final : public pc::audio::FrameSink {
 public:
  StartGate(pc::audio::AudioRing& ring, size_t start_frames, std::function<void()> start)
      : ring_(ring), start_frames_(start_frames), start_(std::move(start)) {}
  void frames(const int16_t* data, size_t count) override {
    ring_.frames(data, count);
    if (!started_ && ring_.queued() >= start_frames_) {
      started_ = true;
      if (start_) start_();
    }
  }
  bool started() const { return started_; }

 private:
  pc::audio::AudioRing& ring_;
  size_t start_frames_;
  std::function<void()> start_;
  bool started_ = false;
};

}  // namespace sdl
