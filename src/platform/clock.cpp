/*
 * Ties the timeline to the host's steady clock, with waits that wake() can cut short.
 */
#include "platform/clock.h"

#include <algorithm>

namespace pc {

Nanos RealtimeClock::host_now() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin_).count();
}

Nanos RealtimeClock::catch_up(Nanos now) { return std::max(now, host_now()); }

Nanos RealtimeClock::idle_until(Nanos now, Nanos until) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (until == kNever) {
    cv_.wait(lock, [&] { return woken_; });
  } else {
    const auto deadline = origin_ + std::chrono::nanoseconds(until);
    cv_.wait_until(lock, deadline, [&] { return woken_; });
  }
  const bool was_woken = woken_;
  // The flag outlives the notify, so a wake() made before the wait still ends it at once; clearing
  // it here uses that wake up.
  woken_ = false;
  const Nanos reached = std::max(now, host_now());
  // Cut short, the result is capped at until; otherwise it is at least until.
  return was_woken ? std::min(reached, until) : std::max(reached, until == kNever ? reached : until);
}

void RealtimeClock::wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  cv_.notify_all();
}

}  // namespace pc
