// The timeline's present and the devices' timers.
//
// A device registers a callback once and arms it with set(); a timer fires
// at its own time, however late the main line catches up with it.
#pragma once
#include "pc/internal.h"

#include <functional>
#include <vector>

#include "pc/timeline.h"

namespace pc {

class Scheduler {
 public:
  Nanos now() const { return now_; }
  // The main line's time moves only forwards.
  void advance_to(Nanos t) {
    if (t > now_) now_ = t;
  }

  int add(std::function<void(Nanos)> fire);
  void set(int id, Nanos when);
  Nanos when(int id) const { return timers_[id].when; }
  Nanos next() const { return next_; }
  // Fires, in time order, every timer due at or before `t`.
  void run_due(Nanos t);

 private:
  struct Timer {
    Nanos when = kNever;
    std::function<void(Nanos)> fire;
  };
  Nanos now_ = 0;
  std::vector<Timer> timers_;
  // The earliest armed timer, kept so that the many operations with nothing
  // due cost one comparison.
  Nanos next_ = kNever;
};

}  // namespace pc
