#include "pc/devices/pic.h"

#include <algorithm>

namespace pc::devices {

namespace {
constexpr uint8_t kTimerVector = 0x08;  // IRQ 0 as the BIOS programs the 8259
}  // namespace

void Pic::reset(Context&) {
  irq0_requested = false;
  irq0_in_service = false;
  mask = 0x00;
  irq0_request_time = 0;
}

void Pic::request_irq0(Nanos t) {
  irq0_requested = true;
  irq0_request_time = t;
  deliver_irq0_at(t);
}

// A request held back (CLI, masked, or the previous one still in service) is
// taken when it is let through, not before.
void Pic::try_deliver_irq0(Context& ctx) { deliver_irq0_at(std::max(irq0_request_time, ctx.op_time())); }

void Pic::deliver_irq0_at(Nanos t) {
  if (!irq0_requested || irq0_in_service || (mask & 1) || !cpu->interrupts_enabled() || cpu->in_interrupt()) return;
  irq0_requested = false;
  irq0_in_service = true;
  cpu->interrupt(kTimerVector, t);
  // The handler has returned; a request that came while it ran is taken now.
  if (!cpu->in_interrupt() && irq0_requested) deliver_irq0_at(std::max(irq0_request_time, t));
}

uint8_t Pic::read(Context&, uint16_t port) {
  if (port == 0x21) return mask;
  return irq0_in_service ? 0x01 : 0x00;
}

void Pic::write(Context& ctx, uint16_t port, uint8_t value) {
  if (port == 0x21) {
    mask = value;
    try_deliver_irq0(ctx);
    return;
  }
  if (port == 0x20 && value == 0x20) {
    irq0_in_service = false;
    try_deliver_irq0(ctx);
  }
}

}  // namespace pc::devices
