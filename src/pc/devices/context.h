// What a device reaches of the machine it sits in: the time of the
// operation being made, the timeline's timers, and where the sound and the
// trace go. Nothing else: the links between devices (the timer's IRQ 0, the
// speaker's channel, the memory the VGA shows) are wired where the devices
// are registered (machine.cpp), and no device reads host time.
#pragma once
#include "pc/internal.h"

#include "pc/cpu.h"
#include "pc/scheduler.h"
#include "pc/timeline.h"

namespace pc {
class Trace;
namespace audio {
class AudioOut;
}
}  // namespace pc

namespace pc::devices {

struct Context {
  Scheduler& scheduler;
  const Cpu& cpu;
  audio::AudioOut* audio = nullptr;  // null: the PC is silent
  Trace* trace = nullptr;            // null: no trace

  // The time of the operation being made: inside an interrupt handler the
  // time of its tick, else the main line's time.
  Nanos op_time() const { return cpu.in_interrupt() ? cpu.interrupt_time() : scheduler.now(); }
};

}  // namespace pc::devices
