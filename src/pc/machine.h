// The board inside the emulated PC: memory, the port bus, one integer
// timeline with its timers, the processor's interrupt state, the devices,
// the BIOS and DOS, the voice driver stand-in, and the link to the host that
// runs it. Hosts see it only through pc::Pc (host_view.h), the program only
// through the operations of program_view.h.
//
// The program runs on one thread (the machine's). Interrupt handlers run on
// that same thread, at their tick's own time, between two operations of the
// main line or while it waits; so nothing the program shares with its
// handlers needs a lock. A host on another thread talks to the machine only
// through its HostLink.
#pragma once
#include "pc/internal.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/devices/context.h"
#include "pc/devices/pic.h"
#include "pc/devices/pit.h"
#include "pc/devices/printer_dacs.h"
#include "pc/devices/sound_card.h"
#include "pc/devices/speaker.h"
#include "pc/devices/vga.h"
#include "pc/display.h"
#include "pc/dos/dos.h"
#include "pc/hooks.h"
#include "pc/host_link.h"
#include "pc/host_view.h"
#include "pc/memory.h"
#include "pc/port_bus.h"
#include "pc/program.h"
#include "pc/scheduler.h"
#include "pc/timeline.h"
#include "pc/trace.h"
#include "pc/types.h"
#include "pc/voice/voice_driver.h"

namespace pc {

class Machine {
  // First, so that the parts below can be built from them.
  MachineConfig config_;
  Clock& clock_;
  const Hooks hooks_;

 public:
  // The hooks are the host's, set once here for the machine's life.
  Machine(const MachineConfig& config, Clock& clock, Hooks hooks = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& config() const { return config_; }
  const Hooks& hooks() const { return hooks_; }
  Trace* trace() const { return hooks_.trace; }
  audio::AudioOut* audio() const { return hooks_.audio; }
  Clock& clock() { return clock_; }

  // --- time ---
  Nanos now() const { return scheduler.now(); }
  // The time of the operation being made: inside an interrupt handler the
  // time of its tick, else the main line's time.
  Nanos op_time() const { return device_context.op_time(); }
  // At the start of every operation of the main line: catch up with the
  // clock, take in host input and deliver everything that is due.
  void sync();
  // The main line waits until `t`, while timers fire at their own times.
  void idle_until(Nanos t);
  // The main line waits for the next timer or host input, whichever first.
  void idle_step();
  // False when waiting for a key could never end: a virtual clock with no
  // scripted key left.
  bool input_may_come() const;
  // A script's keys, the time its last delay reaches (input may come until
  // then), and the host's code for the stop once it has run out. Those due
  // at once go into the buffer straight away.
  void schedule_keys(std::vector<ScriptedKey> keys, Nanos end = 0, HostCode when_run_out = {});
  // A host's timer: `fire` runs at `t`.
  void call_at(Nanos t, std::function<void(Nanos)> fire);

  // --- the processor's side of the bus and of a stop from outside ---
  uint8_t port_in(uint16_t port) { return bus.in(port); }
  void port_out(uint16_t port, uint8_t value) { bus.out(port, value); }
  void cli() { cpu.set_interrupt_flag(false); }
  void sti();
  // At the program's waiting points: throws StopRequest once a stop was
  // asked (never inside an interrupt handler).
  void check_stop();

  DisplaySnapshot snapshot() const { return vga.snapshot(op_time()); }

  Memory memory;
  Scheduler scheduler;
  Cpu cpu{memory};
  PortBus bus;
  HostLink host{clock_};
  // What every device reaches of the machine.
  devices::Context device_context{scheduler, cpu, hooks_.audio, hooks_.trace};

  // The devices, wired to each other and registered on the port bus in one
  // place (machine.cpp).
  devices::Vga vga;
  devices::Pit pit;
  devices::Pic pic;
  devices::PrinterDacs printer_dacs;
  devices::SoundCard sound_card;
  devices::Speaker speaker;

  dos::Dos dos;
  voice::VoiceDriver voice_driver;

 private:
  void register_devices();
  void take_host_input();
  void run_due(Nanos t);
  void on_scripted_key(Nanos t);
  void type_key(Nanos t, const KeyStroke& key);
  void maybe_pause_frames();

  int key_timer_ = -1;
  Nanos last_program_op_ = 0;
};

// The machine the program's operations go to.
Machine& machine();
void set_current_machine(Machine* m);

// Loads and runs `program` on `m` (made current for the run) until it ends.
RunOutcome run_program(Machine& m, const Program& program);

// The board behind a host's view, for the PC's own code and the tests that
// look inside.
Machine& board(Pc& pc);

}  // namespace pc
