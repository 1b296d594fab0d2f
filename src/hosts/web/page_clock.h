// The page's clock: the timeline follows the browser's monotonic clock at
// every point where the program waits and stands still while it computes,
// as the desktop's does (hosts/desktop/paced_clock.h), on the same pacing
// arithmetic (hosts/desktop/pacing.h) but without threads: a page has one,
// so a wait hands the browser its turn and comes back when its time is up
// or when input wakes it.
//
// A wait that reaches its deadline lands on the deadline itself, however
// late the browser's timer came, so the retrace polling sees every edge at
// its own time and the pace never drifts. The rate trim lets the timeline
// follow the sound's clock (the AudioContext's), as the desktop's follows
// the sound card's.
#pragma once
#include <cstdint>

#include "hosts/desktop/pacing.h"
#include "pc/clock.h"

namespace web {

class PageClock final : public pc::Clock {
 public:
  // What the page gives the clock.
  class Host {
   public:
    virtual ~Host() = default;
    // The browser's monotonic clock, in nanoseconds.
    virtual pc::Nanos now_ns() = 0;
    // Gives the browser its turn until the host time `until` (kNever: until
    // woken). It may come back earlier (woken, or the browser's timer was
    // early); the clock looks at the time itself.
    virtual void sleep_until(pc::Nanos until) = 0;
    // Cuts a sleep short: input came, or a stop was asked for.
    virtual void wake() = 0;
  };

  static constexpr pc::Nanos kDefaultLead = 10'000'000;
  explicit PageClock(Host& host, pc::Nanos lead = kDefaultLead) : host_(host), lead_(lead) {}

  bool is_virtual() const override { return false; }
  pc::Nanos catch_up(pc::Nanos now) override { return now; }
  pc::Nanos idle_until(pc::Nanos now, pc::Nanos until) override;
  void wake() override;

  // The trim to use from the next wait on (clamped to +-kMaxTrimPpm).
  void request_trim(int32_t ppm) { requested_trim_ = desktop::clamp_trim(ppm); }
  int32_t requested_trim() const { return requested_trim_; }
  // The timeline stops (the PC holds still at its next wait) until resumed,
  // and then goes on from where it stopped.
  void set_paused(bool paused);
  bool paused() const { return paused_; }
  // No wait sleeps longer than this (0: no limit), so that the sound is fed.
  void set_longest_sleep(pc::Nanos ns) { longest_sleep_ = ns; }
  // The browser's turns taken so far.
  int64_t sleeps() const { return sleeps_; }

 private:
  Host& host_;
  const pc::Nanos lead_;
  pc::Nanos longest_sleep_ = 0;
  desktop::PaceMap map_;
  int32_t requested_trim_ = 0;
  int64_t sleeps_ = 0;
  bool woken_ = false;
  bool paused_ = false;
  // Where the timeline stands while it is held.
  bool holding_ = false;
  pc::Nanos held_at_ = 0;
};

}  // namespace web
