// The 8253/8254 programmable interval timer: channel 0 (IRQ 0) and channel 2
// (the PC speaker).
//
// Ports:
//   40h  channel 0 count (low byte then high byte, as the BIOS set it up)
//   42h  channel 2 count
//   43h  mode/command: 00h latches channel 0's count
#pragma once
#include "pc/internal.h"

#include <cstdint>
#include <functional>

#include "pc/devices/context.h"
#include "pc/timeline.h"

namespace pc::devices {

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

  // Wired where the devices are registered: channel 0's output at each
  // terminal count (IRQ 0), and a new count on channel 2 (the speaker's tone).
  std::function<void(Nanos)> channel0_out;
  std::function<void()> channel2_count;

  void reset(Context& ctx);
  uint8_t read(Context& ctx, uint16_t port);
  void write(Context& ctx, uint16_t port, uint8_t value);
  // Channel 0 reached its terminal count at `t`.
  void on_terminal_count(Context& ctx, Nanos t);
  // Ticks per second of channel 0 as an exact fraction kPitHz / reload.
  uint32_t channel0_reload() const { return ch[0].reload; }
};

}  // namespace pc::devices
