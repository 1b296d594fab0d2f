// Frames from the machine's thread to a real-time host's audio thread.
//
// One producer (the mixer, on the machine's thread) and one consumer (the
// host's audio callback); no locks, so the callback never waits on the
// machine. The ring also keeps the consumer's clock: the number of frames it
// has taken is the time the listener has reached, which a host compares with
// the timeline to hold the two together (see docs/AUDIO.md).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/audio/mixer.h"

namespace desktop {

class AudioRing final : public pc::audio::FrameSink {
 public:
  explicit AudioRing(size_t capacity_frames);

  // Producer: frames that do not fit are dropped and counted. A host sizes
  // the ring and paces its producer so that this never happens.
  void frames(const int16_t* data, size_t count) override;

  // Consumer: fills `count` frames of `out`; what the ring cannot give yet is
  // silence (0, the DC blocker's rest) and counted as an underrun. The frames
  // that come later are played whole after it: a gap delays the sound, it
  // never cuts into it. Returns the frames that came from the ring.
  size_t pull(int16_t* out, size_t count);
  // Producer: no more frames will come. The silence after the last ones is
  // the end of the sound, not a gap in it.
  void end() { ended_.store(true, std::memory_order_release); }
  // Producer: from now on every frame it would make is silence (0) until it
  // says otherwise, so it may stop making them. The consumer then plays that
  // silence itself, as the producer's own (no underrun), and the producer,
  // back at work, leaves out as many of its first silent frames as were
  // played for it: the silence is heard once, and on time.
  void rest(bool resting) { resting_.store(resting, std::memory_order_release); }
  bool resting() const { return resting_.load(std::memory_order_acquire); }

  // Either thread.
  size_t queued() const;
  int64_t frames_pushed() const { return write_.load(std::memory_order_acquire); }
  int64_t frames_pulled() const { return read_.load(std::memory_order_acquire); }
  // Frames the consumer has played: taken, and silence given for a gap or
  // for a resting producer.
  int64_t frames_played() const { return frames_pulled() + underrun_frames() + rest_frames(); }
  // Timeline time of the next frame the consumer will take (frames produced
  // before the host attached count from time 0).
  pc::Nanos consumer_time() const { return pc::audio::frame_time(frames_played()); }
  // Producer, while no consumer pulls (the card is closed): what is queued
  // is let go (the caller knows it for silence) and no silence is owed, so
  // that a consumer that comes later begins with the next frames.
  void discard_queued();
  int64_t underrun_frames() const { return underruns_.load(std::memory_order_relaxed); }
  int64_t dropped_frames() const { return dropped_.load(std::memory_order_relaxed); }
  // Gaps: runs of silence given in place of frames not there yet, counted
  // once each however many pulls they span, and the longest one's frames.
  int64_t gaps() const { return gaps_.load(std::memory_order_relaxed); }
  int64_t longest_gap_frames() const { return longest_gap_.load(std::memory_order_relaxed); }
  // Silent frames the consumer played for a resting producer.
  int64_t rest_frames() const { return rest_frames_.load(std::memory_order_relaxed); }
  size_t capacity() const { return buffer_.size(); }

 private:
  std::vector<int16_t> buffer_;
  std::atomic<int64_t> write_{0};  // frames ever pushed
  std::atomic<int64_t> read_{0};   // frames ever pulled
  std::atomic<int64_t> underruns_{0};
  std::atomic<int64_t> dropped_{0};
  std::atomic<int64_t> gaps_{0};
  std::atomic<int64_t> longest_gap_{0};
  std::atomic<bool> ended_{false};
  std::atomic<bool> resting_{false};
  std::atomic<int64_t> rest_frames_{0};
  std::atomic<int64_t> rest_owed_{0};  // silent frames played for the producer, not yet left out
  bool in_gap_ = false;  // consumer only: the last pull ended in silence
  int64_t gap_frames_ = 0;
};

}  // namespace desktop
