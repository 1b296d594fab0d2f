// The 8259 interrupt controller, as far as IRQ 0 (the timer) goes.
//
// Ports:
//   20h  command: 20h is the non-specific end of interrupt
//   21h  interrupt mask
#pragma once
#include "pc/internal.h"

#include <cstdint>

#include "pc/cpu.h"
#include "pc/devices/context.h"
#include "pc/timeline.h"

namespace pc::devices {

struct Pic {
  bool irq0_requested = false;
  bool irq0_in_service = false;
  uint8_t mask = 0x00;
  Nanos irq0_request_time = 0;

  // Wired where the devices are registered: the processor its IRQ 0 interrupts.
  Cpu* cpu = nullptr;

  void reset(Context& ctx);
  uint8_t read(Context& ctx, uint16_t port);
  void write(Context& ctx, uint16_t port, uint8_t value);

  // The timer's channel 0 reached its terminal count at `t`.
  void request_irq0(Nanos t);
  // Delivers a waiting request when the processor and the mask let it through.
  void try_deliver_irq0(Context& ctx);

 private:
  void deliver_irq0_at(Nanos t);
};

}  // namespace pc::devices
