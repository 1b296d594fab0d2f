/*
 * Computes the timer's counts from elapsed time instead of stepping them. Channel 0's running
 * count follows from period_start_clock, and a scheduler timer marks its end, where
 * on_terminal_count starts the next period. The timer needs a valid timer_id before reset arms it.
 */
#include "pc/devices/pit.h"

namespace pc::devices {

void Pit::reset(Context& ctx) {
  for (auto& c : ch) c = PitChannel{};
  period_start_clock = 0;
  // The BIOS leaves channel 0 in mode 3, low byte then high byte, count 0.
  ctx.scheduler.set(timer_id, pit_clocks_to_ns(period_start_clock + ch[0].reload));
}

void Pit::on_terminal_count(Context& ctx, Nanos t) {
  // Advances by the count that just ended, before a pending one replaces it. Adding whole PIT
  // clocks, rather than converting t, keeps rounding from building up.
  period_start_clock += ch[0].reload;
  if (ch[0].has_pending) {
    ch[0].reload = ch[0].pending_reload;
    ch[0].has_pending = false;
  }
  ctx.scheduler.set(timer_id, pit_clocks_to_ns(period_start_clock + ch[0].reload));
  // Called last, so whatever it runs already sees the new period.
  if (channel0_out) channel0_out(t);
}

uint8_t Pit::read(Context& ctx, uint16_t port) {
  if (port == 0x40) {
    PitChannel& c = ch[0];
    uint16_t value = c.latch;
    if (!c.latched) {
      const int64_t elapsed = ns_to_pit_clocks(ctx.op_time()) - period_start_clock;
      // Counts down: reload 1000 after 300 clocks reads 700. A full 65,536 reads as 0 in 16 bits.
      value = static_cast<uint16_t>(c.reload - elapsed);
    }
    const bool high = c.read_high_next;
    c.read_high_next = !c.read_high_next;
    // The latch is released only once its high byte is read.
    if (high) c.latched = false;
    return high ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
  }
  if (port == 0x61) return 0x20;
  return 0xFF;
}

void Pit::write(Context& ctx, uint16_t port, uint8_t value) {
  if (port == 0x40 || port == 0x42) {
    PitChannel& c = ch[port - 0x40];
    uint32_t count = 0;
    bool complete = false;
    if (c.access == 3) {
      if (!c.write_high_next) {
        c.write_low = value;
        c.write_high_next = true;
      } else {
        // A9h then 04h gives 04A9h = 1193.
        count = static_cast<uint32_t>(c.write_low) | (static_cast<uint32_t>(value) << 8);
        c.write_high_next = false;
        complete = true;
      }
    } else if (c.access == 1) {
      count = value;
      complete = true;
    } else if (c.access == 2) {
      count = static_cast<uint32_t>(value) << 8;
      complete = true;
    }
    if (!complete) return;
    if (count == 0) count = 65536;
    if (port == 0x40) {
      // Waits for the running period to end; a second write before then replaces it.
      c.pending_reload = count;
      c.has_pending = true;
    } else {
      c.reload = count;
      if (channel2_count) channel2_count();
    }
    return;
  }
  if (port == 0x43) {
    const int channel = value >> 6;
    if (channel == 3) return;  // read-back (8254 only): not modelled
    PitChannel& c = ch[channel];
    const uint8_t access = (value >> 4) & 3;
    if (access == 0) {
      // Counter latch: the count as of now, read back low then high.
      if (!c.latched) {
        const int64_t elapsed = ns_to_pit_clocks(ctx.op_time()) - period_start_clock;
        c.latch = static_cast<uint16_t>(channel == 0 ? c.reload - elapsed : c.reload);
        c.latched = true;
        c.read_high_next = false;
      }
      return;
    }
    c.access = access;
    c.mode = (value >> 1) & 7;
    // The next byte counts as a low byte again, even if a pair was half written. Command 36h
    // selects channel 0, access 3, mode 3.
    c.write_high_next = false;
    return;
  }
}

}  // namespace pc::devices
