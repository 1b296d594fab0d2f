// The 8253/8254 programmable interval timer, channels 0 (IRQ 0) and 2 (the
// PC speaker), and the 8259 interrupt controller's handling of IRQ 0.
//
// Ports:
//   40h  channel 0 count (low byte then high byte, as the BIOS set it up)
//   42h  channel 2 count
//   43h  mode/command: 00h latches channel 0's count
//   20h  8259 command: 20h is the non-specific end of interrupt
//   21h  8259 interrupt mask
#pragma once
#include <cstdint>

#include "pc/timeline.h"

namespace pc {

class Machine;

struct PitChannel {
  uint32_t reload = 65536;         // the count in effect (0 written means 65,536)
  uint32_t pending_reload = 0;     // written, takes effect when the running count ends
  bool has_pending = false;
  uint8_t access = 3;              // 1 low only, 2 high only, 3 low then high
  uint8_t mode = 3;
  bool write_high_next = false;
  uint8_t write_low = 0;
  bool latched = false;
  uint16_t latch = 0;
  bool read_high_next = false;
};

struct Pit {
  PitChannel ch[3];
  int64_t period_start_clock = 0;  // PIT clock at which channel 0's running count began
  int timer_id = -1;

  void reset(Machine& m);
  uint8_t read(Machine& m, uint16_t port);
  void write(Machine& m, uint16_t port, uint8_t value);
  // Channel 0 reached its terminal count at `t`.
  void on_terminal_count(Machine& m, Nanos t);
  // Ticks per second of channel 0 as an exact fraction kPitHz / reload.
  uint32_t channel0_reload() const { return ch[0].reload; }
};

struct Pic {
  bool irq0_requested = false;
  bool irq0_in_service = false;
  uint8_t mask = 0x00;
  Nanos irq0_request_time = 0;

  void reset(Machine& m);
  uint8_t read(Machine& m, uint16_t port);
  void write(Machine& m, uint16_t port, uint8_t value);

  // Channel 0 reached its terminal count at `t`.
  void request_irq0(Machine& m, Nanos t);
  // Delivers a waiting request when the processor and the mask let it through.
  void try_deliver_irq0(Machine& m);

 private:
  void deliver_irq0_at(Machine& m, Nanos t);
};

}  // namespace pc
