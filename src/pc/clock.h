// What moves the main line's time forward while the program waits.
//
// A virtual clock jumps straight to the next event, so a long show runs in a
// moment; a desktop host's clock follows the host's monotonic clock and
// sleeps (see the SDL host). Devices never read either: only the machine asks
// its clock.
#pragma once
#include "pc/timeline.h"

namespace pc {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual bool is_virtual() const = 0;
  // The timeline time the host has reached, never earlier than `now`.
  virtual Nanos catch_up(Nanos now) = 0;
  // Waits until `until` (kNever: until woken); returns the time reached,
  // which is `until` unless the wait was cut short by wake() or a host's
  // longest sleep (the machine then waits again).
  virtual Nanos idle_until(Nanos now, Nanos until) = 0;
  // Cuts a wait short, from any thread (new input, a stop request).
  virtual void wake() {}
};

class VirtualClock final : public Clock {
 public:
  bool is_virtual() const override { return true; }
  Nanos catch_up(Nanos now) override { return now; }
  Nanos idle_until(Nanos now, Nanos until) override { return until == kNever ? now : until; }
};

}  // namespace pc
