// The desktop's clock: the timeline follows the host's monotonic clock at
// every point where the program waits, and stands still while it computes.
//
// A wait that reaches its deadline lands on the deadline itself, however late
// the host thread woke: a program that polls the retrace sees each edge at
// its own time (the retrace lasts only 64 microseconds, less than a host
// thread's wake-up can be late), and the next deadline, being absolute, is
// not delayed by the lateness, so the pace never drifts from the host's.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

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

class PacedClock final : public pc::Clock {
 public:
  PacedClock() : origin_(std::chrono::steady_clock::now()) {}
  bool is_virtual() const override { return false; }
  pc::Nanos catch_up(pc::Nanos now) override { return now; }
  pc::Nanos idle_until(pc::Nanos now, pc::Nanos until) override;
  void wake() override;

 private:
  pc::Nanos host_now() const;
  std::chrono::steady_clock::time_point origin_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
};

}  // namespace desktop
