/*
 * Lets the program's waits follow the host's clock through a map that is anchored anew for a
 * changed trim or at the end of a pause. set_paused and wake only set flags and cut the sleep
 * short; idle_until acts on them.
 */
#include "hosts/web/page_clock.h"

#include <algorithm>

namespace web {

pc::Nanos PageClock::idle_until(pc::Nanos now, pc::Nanos until) {
  if (requested_trim_ != map_.trim_ppm) map_ = map_.retrimmed(host_.now_ns(), requested_trim_);
  if (paused_ || holding_) {
    if (!holding_) {
      holding_ = true;
      held_at_ = std::max(now, map_.timeline_at(host_.now_ns()));
    }
    while (paused_ && !woken_) {
      ++sleeps_;
      host_.sleep_until(pc::kNever);
    }
    if (paused_) {
      // Input or a stop while paused: the PC takes it, and no time passes.
      woken_ = false;
      // holding_ stays set, so the next wait keeps held_at_ as it is.
      return now;
    }
    holding_ = false;
    // Anchoring held_at_ to the present host time leaves the pause out of the timeline.
    map_ = desktop::PaceMap{host_.now_ns(), std::max(now, held_at_), map_.trim_ppm};
  }
  const pc::Nanos host_timeline = map_.timeline_at(host_.now_ns());
  if (!woken_ && desktop::due_within_lead(until, host_timeline, lead_)) return std::max(until, now);
  const pc::Nanos deadline = desktop::sleep_deadline(until, std::max(host_timeline, now), longest_sleep_);
  if (!woken_) {
    ++sleeps_;
    host_.sleep_until(deadline == pc::kNever ? pc::kNever : map_.host_at(deadline));
  }
  const bool woken = woken_;
  woken_ = false;
  return desktop::wait_reached(now, deadline, map_.timeline_at(host_.now_ns()), woken);
}

void PageClock::set_paused(bool paused) {
  paused_ = paused;
  wake();
}

void PageClock::wake() {
  woken_ = true;
  host_.wake();
}

}  // namespace web
