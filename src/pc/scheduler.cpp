/*
 * Timer times change only through set(), which keeps next_ at their minimum, the value run_due()
 * fires from.
 */
#include "pc/scheduler.h"

#include <algorithm>

namespace pc {

int Scheduler::add(std::function<void(Nanos)> fire) {
  timers_.push_back(Timer{kNever, std::move(fire)});
  return static_cast<int>(timers_.size()) - 1;
}

void Scheduler::set(int id, Nanos when) {
  const Nanos before = timers_[id].when;
  timers_[id].when = when;
  if (when < next_) {
    next_ = when;
  } else if (before == next_) {
    next_ = kNever;
    for (const auto& timer : timers_) next_ = std::min(next_, timer.when);
  }
}

void Scheduler::run_due(Nanos t) {
  while (next_ <= t) {
    int due = 0;
    while (timers_[due].when != next_) ++due;
    // Saved because set() moves next_; disarming before the call lets the callback arm its own
    // timer again.
    const Nanos when = next_;
    set(due, kNever);
    timers_[due].fire(when);
  }
}

}  // namespace pc
