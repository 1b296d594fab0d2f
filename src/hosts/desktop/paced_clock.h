// The desktop's clock: the timeline follows the host's monotonic clock at
// every point where the program waits, and stands still while it computes.
//
// A wait that reaches its deadline lands on the deadline itself, however late
// the host thread woke: a program that polls the retrace sees each edge at
// its own time (the retrace lasts only 64 microseconds, less than a host
// thread's wake-up can be late), and the next deadline, being absolute, is
// not delayed by the lateness, so the pace never drifts from the host's.
//
// Three allowances keep sound and cost in hand:
// - A rate trim (parts per million, within +-kMaxTrimPpm) lets the timeline
//   run a little faster or slower than the host, so that it keeps pace with
//   the sound card's own clock, which the host's clock does not follow.
// - A lead: a wait whose deadline lies at most `lead` past the host's present
//   moment ends at once (still on its deadline). On the D/A path the timer
//   fires 8,000 times a second; sleeping until each tick would wake the thread
//   as often. With the lead the thread wakes about once per lead and handles
//   the ticks due meanwhile in one go, each at its own timeline time.
// - A longest sleep: while a sound card plays, even a wait for a key with
//   nothing scheduled wakes every few milliseconds, so that the sound is
//   rendered before the card runs out of it; unless the sound has fallen
//   silent and can be left to the card (SleepPolicy).
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "pc/clock.h"

namespace desktop {

// The timeline time a wait from `now` towards `until` has reached when the
// host clock reads `host_now`; `woken` when input or a stop cut it short.
constexpr pc::Nanos wait_reached(pc::Nanos now, pc::Nanos until, pc::Nanos host_now, bool woken) {
  if (!woken) return until == pc::kNever ? (host_now > now ? host_now : now) : (until > now ? until : now);
  // Cut short: the host's present moment, but never past the deadline (the
  // machine must still fire what was due there) nor before `now`.
  pc::Nanos t = host_now < until ? host_now : until;
  return t > now ? t : now;
}

// A wait that may end without sleeping: its deadline is within the lead of
// the host's present moment (in timeline time).
constexpr bool due_within_lead(pc::Nanos until, pc::Nanos host_now, pc::Nanos lead) {
  return until != pc::kNever && until <= host_now + lead;
}

// 20 %: past the slowest a timed sound driver runs on a busy machine. (The
// trim sets the show's pace against the host's clock, not the pitch.)
// The deadline a wait sleeps towards: its own, or no later than `longest`
// past the host's present moment (in timeline time) when one is set.
constexpr pc::Nanos sleep_deadline(pc::Nanos until, pc::Nanos host_now, pc::Nanos longest) {
  if (longest <= 0) return until;
  return until - host_now > longest ? host_now + longest : until;
}

constexpr int32_t kMaxTrimPpm = 200'000;
constexpr int32_t clamp_trim(int64_t ppm) {
  return static_cast<int32_t>(ppm > kMaxTrimPpm ? kMaxTrimPpm : (ppm < -kMaxTrimPpm ? -kMaxTrimPpm : ppm));
}

// Host time (ns since the clock's origin) to timeline time, at a rate of
// (1,000,000 + trim_ppm) timeline ns per 1,000,000 host ns from a base pair.
// Integers only; the products stay small because whole millions are taken
// apart first.
struct PaceMap {
  static constexpr int64_t kMillion = 1'000'000;
  pc::Nanos host_base = 0;
  pc::Nanos timeline_base = 0;
  int32_t trim_ppm = 0;

  constexpr int64_t rate() const { return kMillion + trim_ppm; }
  constexpr pc::Nanos timeline_at(pc::Nanos host) const {
    const int64_t d = host > host_base ? host - host_base : 0;
    return timeline_base + (d / kMillion) * rate() + (d % kMillion) * rate() / kMillion;
  }
  // The first host time at which timeline_at reaches `timeline`.
  constexpr pc::Nanos host_at(pc::Nanos timeline) const {
    const int64_t e = timeline - timeline_base;
    if (e <= 0) return host_base;
    const int64_t r = e % rate();
    return host_base + (e / rate()) * kMillion + (r * kMillion + rate() - 1) / rate();
  }
  // The same timeline from `host` on, at another trim: time stays continuous.
  constexpr PaceMap retrimmed(pc::Nanos host, int32_t ppm) const {
    return PaceMap{host, timeline_at(host), clamp_trim(ppm)};
  }
};

// Whoever runs on the machine's time while it sleeps: may the machine sleep
// past the longest sleep this time?
class SleepPolicy {
 public:
  virtual ~SleepPolicy() = default;
  // Machine thread, before a wait that the longest sleep would cut short.
  virtual bool may_sleep_long() = 0;
  // Machine thread, when such a long sleep has ended.
  virtual void woke() = 0;
};

class PacedClock final : public pc::Clock {
 public:
  static constexpr pc::Nanos kDefaultLead = 10'000'000;
  explicit PacedClock(pc::Nanos lead = kDefaultLead) : origin_(std::chrono::steady_clock::now()), lead_(lead) {}
  bool is_virtual() const override { return false; }
  pc::Nanos catch_up(pc::Nanos now) override { return now; }
  pc::Nanos idle_until(pc::Nanos now, pc::Nanos until) override;
  void wake() override;

  // Any thread, never blocks: the trim to use from the next wait on.
  void request_trim(int32_t ppm) { requested_trim_.store(clamp_trim(ppm), std::memory_order_relaxed); }
  int32_t requested_trim() const { return requested_trim_.load(std::memory_order_relaxed); }
  // Any thread: the timeline stops (the PC holds still at its next wait)
  // until resumed, and then goes on from where it stopped.
  void set_paused(bool paused);
  // Before the machine starts, or on the machine's thread: no wait sleeps
  // longer than this (0: no limit), so that whoever runs on the machine's
  // time gets it regularly, unless `policy` lets it.
  void set_longest_sleep(pc::Nanos ns, SleepPolicy* policy = nullptr) {
    longest_sleep_ = ns;
    sleep_policy_ = policy;
  }
  // Host wake-ups so far (for the benchmark's notes).
  int64_t sleeps() const { return sleeps_.load(std::memory_order_relaxed); }

 private:
  pc::Nanos host_now() const;
  std::chrono::steady_clock::time_point origin_;
  const pc::Nanos lead_;
  pc::Nanos longest_sleep_ = 0;
  SleepPolicy* sleep_policy_ = nullptr;
  PaceMap map_;  // machine thread only
  std::atomic<int32_t> requested_trim_{0};
  std::atomic<int64_t> sleeps_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
  bool paused_ = false;  // under mutex_
  // Machine thread: where the timeline stands while it is held.
  bool holding_ = false;
  pc::Nanos held_at_ = 0;
};

}  // namespace desktop
