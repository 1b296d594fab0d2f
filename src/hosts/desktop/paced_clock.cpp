#include "hosts/desktop/paced_clock.h"

#include <algorithm>

namespace desktop {

pc::Nanos PacedClock::host_now() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin_).count();
}

pc::Nanos PacedClock::idle_until(pc::Nanos now, pc::Nanos until) {
  if (const int32_t trim = requested_trim(); trim != map_.trim_ppm) map_ = map_.retrimmed(host_now(), trim);
  std::unique_lock<std::mutex> lock(mutex_);
  if (paused_ || holding_) {
    if (!holding_) {
      holding_ = true;
      held_at_ = std::max(now, map_.timeline_at(host_now()));
    }
    cv_.wait(lock, [&] { return !paused_ || woken_; });
    if (paused_) {
      // Input or a stop while paused: the PC takes it, and no time passes.
      woken_ = false;
      return now;
    }
    holding_ = false;
    map_ = PaceMap{host_now(), std::max(now, held_at_), map_.trim_ppm};
  }
  // Back-pressure: with no room for what the PC would make, the timeline
  // waits for its listener, and then goes on from here, not from where the
  // host's clock has got to meanwhile (which would only fill it again).
  pc::Nanos latest = pc::kNever;
  if (room_) {
    latest = room_->latest(now, host_now());
    if (must_wait_for_room(now, latest)) {
      const pc::Nanos began = host_now();
      room_waits_.fetch_add(1, std::memory_order_relaxed);
      while (!woken_ && must_wait_for_room(now, latest = room_->latest(now, host_now())))
        cv_.wait_for(lock, std::chrono::nanoseconds(kRoomPollNs), [&] { return woken_; });
      const pc::Nanos waited = host_now() - began;
      if (waited > longest_room_wait_.load(std::memory_order_relaxed))
        longest_room_wait_.store(waited, std::memory_order_relaxed);
      map_ = PaceMap{host_now(), now, map_.trim_ppm};
      if (woken_) {
        woken_ = false;
        return now;  // input or a stop: the PC takes it, and waits again
      }
    }
  }
  const pc::Nanos host_timeline = map_.timeline_at(host_now());
  if (!woken_ && due_within_lead(until, host_timeline, lead_)) {
    const pc::Nanos reached = room_deadline(until, latest);
    return reached > now ? reached : now;
  }
  const pc::Nanos from = host_timeline > now ? host_timeline : now;
  const pc::Nanos cut = sleep_deadline(until, from, longest_sleep_);
  // Asked only of a wait the longest sleep cuts short: the asking rests the
  // ring, and may close the card.
  const pc::Nanos allowed = cut != until && sleep_policy_ ? sleep_policy_->long_sleep_ns() : 0;
  const bool long_sleep = allowed > 0;
  const pc::Nanos deadline = wait_deadline(until, cut, from, allowed, latest);
  sleeps_.fetch_add(1, std::memory_order_relaxed);
  if (deadline == pc::kNever) {
    cv_.wait(lock, [&] { return woken_; });
  } else {
    cv_.wait_until(lock, origin_ + std::chrono::nanoseconds(map_.host_at(deadline)), [&] { return woken_; });
  }
  const bool woken = woken_;
  woken_ = false;
  if (long_sleep) sleep_policy_->woke();
  return wait_reached(now, deadline, map_.timeline_at(host_now()), woken);
}

void PacedClock::set_paused(bool paused) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = paused;
  }
  cv_.notify_all();
}

void PacedClock::wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  cv_.notify_all();
}

}  // namespace desktop
