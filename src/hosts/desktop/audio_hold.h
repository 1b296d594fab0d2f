// The desktop's sound output without SDL: when the sound card starts, and
// how the timeline keeps pace with it.
//
// The sound card takes frames at its own clock's rate, not the host's: a
// real card's crystal is off by up to a few hundred parts per million, and
// SDL's timed drivers (disk, dummy), which sleep whole milliseconds after
// each buffer, run about 2 % slow on a quiet machine and 10 % slow on a busy
// one. The timeline follows the card: after every pull the ring's averaged
// fill sets the timeline's rate trim, in proportion to its distance from the
// target plus the integral of that distance, which settles on the card's own
// rate. So the PC makes frames as fast as the card takes them and nothing it
// played is ever thrown away. A machine thread that fell behind catches up
// in a burst; if the card ran dry meanwhile, the gap was filled with silence
// (counted) and the sound plays on whole after it, the latency a little
// higher until the trim has brought it back to the target. A card slower
// than the trim can follow (a timed driver on a machine far busier than
// two busy processes) fills the ring to its ceiling; then the timeline waits
// for the card (back-pressure, RingRoom): the show slows with the card for
// as long as it is that slow, and nothing the PC played is dropped.
//
// The trim changes the show's pace against the host's clock (by as much as
// the card is off), never the pitch: the card plays every frame at its rate.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "hosts/desktop/audio_ring.h"
#include "hosts/desktop/pacing.h"

namespace desktop {

constexpr int kAudioRate = 48'000;
// SDL's buffer: 10 ms, whole milliseconds so that SDL's timed drivers
// (disk, dummy), which sleep whole milliseconds per buffer, come near 48 kHz.
constexpr int kDeviceFrames = 480;
// Frames queued in the ring right after each pull: the margin against a late
// callback or a machine thread that a busy host lets wait (25 ms), as much
// as the 40 ms from a DAC write to the speaker leave.
constexpr int kRingTargetFrames = 1200;
// The card starts when the ring holds this much: its first pull takes one
// buffer and leaves the target.
constexpr int kStartFrames = kRingTargetFrames + kDeviceFrames;
// What a DAC write waits before it is heard, at the target: the ring, the
// device's buffer and the mixer's 15 frames that wait for later steps.
constexpr int kLatencyFrames = kRingTargetFrames + kDeviceFrames + 15;
// Room for a second of sound: far more than a catch-up or a card's change
// of pace can queue before the trim has taken it back.
constexpr int kRingCapacityFrames = kAudioRate;
// Back-pressure: the most the ring holds before the PC's timeline waits for
// the card, a tenth of a second. Four times the target, so that neither the
// machine's bursts nor its catching up after a stall ever reach it while
// the card keeps pace; far below the ring's second of room, so that no
// step of the machine between two looks can overflow it.
constexpr int kRingCeilingFrames = 4 * kRingTargetFrames;
// A card that has taken nothing for this long is not waited for (its
// driver stopped): the PC goes on, and what finds the ring full is dropped
// and counted.
constexpr pc::Nanos kCardGoneNs = 1'000'000'000;

// The latest timeline time the PC may reach from `now` with `queued` frames
// in a ring that may hold `ceiling`, the card having taken nothing for
// `card_idle_ns` of host time: `now` itself when the ring is full (the
// machine must wait), kNever for a card that is gone.
constexpr pc::Nanos ring_room_until(pc::Nanos now, int64_t queued, int64_t ceiling, pc::Nanos card_idle_ns) {
  if (card_idle_ns >= kCardGoneNs) return pc::kNever;
  if (queued >= ceiling) return now;
  return now + pc::audio::frame_time(ceiling - queued);
}

// The ring's room for the clock (PacedClock::set_output_room), on the
// machine's thread: the card is alive while what it has taken (frames,
// silence in gaps and rests) grows. A card closed in a long silence
// (StartGate) is never waited for: its queue was let go and nothing enters
// the ring until the next sound opens it again; opened, it is alive again,
// its second to take something counted from then (card_opened), not from
// what it last took before it closed.
class RingRoom final : public OutputRoom {
 public:
  explicit RingRoom(const AudioRing& ring, int64_t ceiling = kRingCeilingFrames) : ring_(ring), ceiling_(ceiling) {}
  pc::Nanos latest(pc::Nanos now, pc::Nanos host_now) override {
    const int64_t taken = ring_.frames_played();
    if (taken != taken_ || !seen_) {
      taken_ = taken;
      taken_at_ = host_now;
      seen_ = true;
    }
    return ring_room_until(now, static_cast<int64_t>(ring_.queued()), ceiling_, host_now - taken_at_);
  }
  // Machine thread: the card has been opened (again).
  void card_opened() { seen_ = false; }

 private:
  const AudioRing& ring_;
  int64_t ceiling_;
  bool seen_ = false;
  int64_t taken_ = 0;
  pc::Nanos taken_at_ = 0;
};

// While the card plays, the machine renders at least this often, even when
// the program waits for a key with nothing else to do: the ring must not
// run dry on a still picture. Its 25 ms outlast a sleep of 20 ms with room
// for a late wake-up; fewer wake-ups would cost a still picture less.
constexpr pc::Nanos kLongestSleepNs = 20'000'000;

// The controller: trim = kTrimPpmPerFrame x (target - average) plus the
// integral of that over kIntegralPulls pulls. 80 ppm per frame answers a
// distance of 5 ms with 2 %; the integral takes over a card's steady rate
// within about half a second, so the fill settles back on the target. Quick
// enough for a timed driver that goes from 2 % to 10 % slow and back as a
// load comes and goes (7 % of a second's frames each second).
constexpr int32_t kTrimPpmPerFrame = 80;
constexpr int64_t kIntegralPulls = 50;

// The proportional part alone, for the table test.
constexpr int32_t trim_for_fill(int64_t average_fill, int64_t target) {
  return clamp_trim((target - average_fill) * kTrimPpmPerFrame);
}

// The controller's state, on the sound card's thread.
class LatencyHold {
 public:
  // The average follows the fill with a time constant of 8 pulls (80 ms),
  // smoothing the machine thread's bursts and the callbacks' jitter.
  static constexpr int64_t kSmoothing = 8;
  explicit LatencyHold(int64_t target) : target_(target) {}

  // After each pull, the frames still queued; returns the trim for the clock.
  int32_t after_pull(int64_t queued) {
    scaled_average_ = pulls_++ == 0 ? queued * kSmoothing : scaled_average_ + queued - scaled_average_ / kSmoothing;
    const int64_t distance = target_ - average();
    // The integral, kept within what the clock can take, and not wound on
    // while the trim is already at its stop that way (a card slower than
    // the trim can follow, which back-pressure holds instead): wound up, it
    // would keep the timeline slow after the card is back to its pace and
    // run the ring dry.
    constexpr int64_t kMost = int64_t{kMaxTrimPpm} * kIntegralPulls;
    const int64_t proportional = distance * kTrimPpmPerFrame;
    const int64_t wanted = proportional + integral_ / kIntegralPulls;
    const bool at_the_stop = (wanted >= kMaxTrimPpm && distance > 0) || (wanted <= -kMaxTrimPpm && distance < 0);
    if (!at_the_stop) integral_ += distance * kTrimPpmPerFrame;
    integral_ = integral_ > kMost ? kMost : (integral_ < -kMost ? -kMost : integral_);
    trim_ = clamp_trim(int64_t{trim_for_fill(average(), target_)} + integral_ / kIntegralPulls);
    return trim_;
  }
  int64_t average() const { return scaled_average_ / kSmoothing; }
  int64_t pulls() const { return pulls_; }
  int32_t trim() const { return trim_; }
  // The integral's part: the card's rate against the host's, once settled.
  int32_t card_rate_ppm() const { return static_cast<int32_t>(integral_ / kIntegralPulls); }

 private:
  int64_t target_;
  int64_t scaled_average_ = 0;  // kSmoothing times the average
  int64_t pulls_ = 0;
  int64_t integral_ = 0;        // kIntegralPulls times the integral's ppm
  int32_t trim_ = 0;
};

// After the PC's last sound the card plays this much silence, then closes:
// its thread no longer wakes a hundred times a second to play silence for a
// still picture. The next sound opens it again as the first did, at the same
// latency. Two seconds keep it through the pauses within a show's sound.
constexpr int64_t kCloseAfterSilenceFrames = 2 * kAudioRate;

// Frames the card must still play before it may close: it must have taken
// every frame up to the PC's last sound (`sound_end`, the ring's count of
// frames pushed just past it; `pulled`, its count taken), then played `after`
// frames of silence (`played`, its count played, taken or given as silence
// for a gap or a rest; `sound_end_played`, that count once it has played the
// last sound, as the queue foretold when it was pushed). 0: it may close now.
constexpr int64_t frames_before_close(int64_t pulled, int64_t played, int64_t sound_end, int64_t sound_end_played,
                                      int64_t after) {
  const int64_t not_taken = sound_end > pulled ? sound_end - pulled + after : 0;
  const int64_t by_count = sound_end_played + after - played;
  const int64_t left = not_taken > by_count ? not_taken : by_count;
  return left > 0 ? left : 0;
}

// Between the mixer and the ring, on the machine thread: when the card is
// open. It is not needed before the PC makes a sound: the exact silence
// before its first sound is passed over, and at that sound `open` is called
// (false: there is no card, and nothing more is kept). Then `start` is
// called when the ring holds `start_frames`. So a show that never sounds
// never holds the card, and the card begins with frames the PC made, never
// with padding of its own, at the target latency. Once the card has played
// `close_after` frames of silence after the PC's last sound, `close` is
// called (the silence still queued is let go) and the gate waits for the
// next sound as it waited for the first: the silence in between is passed
// over and the card opens and starts again the same way. Nothing the PC
// played is left out. A card given no `close` is kept open to the end (a
// web page's: opening its sound again would want the person's gesture).
class StartGate final : public pc::audio::FrameSink {
 public:
  struct Card {
    std::function<bool()> open;
    std::function<void()> start;
    std::function<void()> close;  // empty: the card stays open
  };
  StartGate(AudioRing& ring, size_t start_frames, Card card, int64_t close_after = kCloseAfterSilenceFrames)
      : ring_(ring), start_frames_(start_frames), card_(std::move(card)), close_after_(close_after) {}
  void frames(const int16_t* data, size_t count) override {
    if (no_card_) return;
    if (!open_) {
      size_t first = 0;
      while (first < count && data[first] == 0) ++first;
      if (first == count) return;
      heard_ = true;
      if (card_.open && !card_.open()) {
        no_card_ = true;
        return;
      }
      open_ = true;
      data += first;
      count -= first;
    }
    size_t sounding = count;  // up to the block's last sound
    while (sounding > 0 && data[sounding - 1] == 0) --sounding;
    ring_.frames(data, count);
    if (sounding > 0) {
      sound_end_ = ring_.frames_pushed() - static_cast<int64_t>(count - sounding);
      sound_end_played_ = ring_.frames_played() + (sound_end_ - ring_.frames_pulled());
    }
    if (!started_) {
      if (ring_.queued() >= start_frames_) {
        started_ = true;
        ++starts_;
        if (card_.start) card_.start();
      }
    } else if (card_.close && sounding == 0 && frames_left() == 0) {
      close_card();
    }
  }
  // Machine thread, before the machine rests through the PC's silence: how
  // long it may rest (timeline ns; pc::kNever while no card is open or for a
  // card kept open; 0 while the card waits for its start). When the card's
  // time to close comes before the sound does, the machine wakes to close
  // it then (or closes it now).
  pc::Nanos rest_allowance_ns() {
    if (no_card_ || !open_) return pc::kNever;
    if (!started_) return 0;
    if (!card_.close) return pc::kNever;
    const int64_t left = frames_left();
    if (left == 0) {
      close_card();
      return pc::kNever;
    }
    // A buffer's time more, so that the card has played them when it wakes.
    return pc::audio::frame_time(left + kCloseMarginFrames);
  }
  bool heard() const { return heard_; }
  bool started() const { return started_; }
  // Times the card was started, and closed after a silence.
  int starts() const { return starts_; }
  int closes() const { return closes_; }

 private:
  static constexpr int64_t kCloseMarginFrames = kDeviceFrames;
  int64_t frames_left() const {
    return frames_before_close(ring_.frames_pulled(), ring_.frames_played(), sound_end_, sound_end_played_,
                               close_after_);
  }
  void close_card() {
    if (card_.close) card_.close();
    ring_.discard_queued();
    open_ = started_ = false;
    ++closes_;
  }

  AudioRing& ring_;
  size_t start_frames_;
  Card card_;
  int64_t close_after_;
  bool heard_ = false;
  bool no_card_ = false;
  bool open_ = false;
  bool started_ = false;
  int starts_ = 0;
  int closes_ = 0;
  int64_t sound_end_ = 0;
  int64_t sound_end_played_ = 0;
};

// While the PC's sound is silent and will stay so until the program acts,
// the machine need not wake to render that silence: the card plays it from
// the empty ring as the PC's own (AudioRing::rest), and the machine, woken
// by the program's next event, leaves out what was played for it. So a
// still picture costs no wake-ups for its sound; and once the card has
// played the silence long enough to close, none for the card either.
class QuietSleep final : public SleepPolicy {
 public:
  QuietSleep(const pc::audio::Mixer& mixer, AudioRing& ring, StartGate& gate)
      : mixer_(mixer), ring_(ring), gate_(gate) {}
  pc::Nanos long_sleep_ns() override {
    if (!mixer_.silent()) return 0;
    const pc::Nanos allowed = gate_.rest_allowance_ns();
    if (allowed > 0) ring_.rest(true);
    return allowed;
  }
  void woke() override { ring_.rest(false); }

 private:
  const pc::audio::Mixer& mixer_;
  AudioRing& ring_;
  StartGate& gate_;
};

}  // namespace desktop
