/*
 * Keeps the VGA's registers as the program writes them and derives the beam position from the time
 * alone, so no state has to advance between accesses. Port writes change registers and palette,
 * and a snapshot copies out what a renderer needs. A scheduler timer fires at the start of each
 * retrace, hands that snapshot to the host and sets itself for the next frame; pausing and
 * resuming only stop and re-arm this timer.
 */
#include "pc/devices/vga.h"

#include <algorithm>
#include <cstring>

#include "pc/trace.h"

namespace pc::devices {

namespace {

// CRTC 07h bit 4 is bit 8 of the line compare, the one bit of 00h-07h that
// the write protection of 11h bit 7 leaves writable.
constexpr uint8_t kOverflowLineCompareBit = 0x10;

}  // namespace

// Indexes and flip-flop start afresh, but the contents of the register arrays and the palette are
// kept.
void Vga::reset(Context& ctx) {
  dac_write_index = dac_write_component = 0;
  dac_read_index = dac_read_component = 0;
  pel_mask = 0xFF;
  seq_index = crtc_index = attr_index = gc_index = 0;
  attr_flipflop_data = false;
  mode = 0xFF;  // until the BIOS sets one
  frames_paused = false;
  last_frame_shown = -1;
  arm_frames(ctx);
}

bool Vga::retrace_at(Nanos t) {
  // Time is folded into one frame, and the retrace is a half-open range: its first dot counts, the
  // first dot after it does not.
  const int64_t dot = ns_to_dots(t) % kDotsPerFrame;
  return dot >= kRetraceStartLine * kDotsPerLine && dot < (kRetraceStartLine + kRetraceLines) * kDotsPerLine;
}

Nanos Vga::next_retrace_edge(Nanos t) {
  const int64_t frame = frame_at(t);
  // Both comparisons are strict, so a time exactly on an edge gives the following one. Before the
  // retrace the answer is its start, during it its end, and after it the start in the next frame.
  for (int64_t f = frame; f <= frame + 1; ++f) {
    const Nanos start = retrace_start_ns(f);
    if (start > t) return start;
    const Nanos end = retrace_end_ns(f);
    if (end > t) return end;
  }
  return retrace_start_ns(frame + 2);
}

uint8_t Vga::input_status(Nanos t) {
  // After this read the next write to 3C0h is taken as an index, whatever came before.
  attr_flipflop_data = false;
  const int64_t dot = ns_to_dots(t) % kDotsPerFrame;
  // The quotient is the scan line and the remainder the dot within it; being past the visible part
  // of either counts as blank.
  const bool blank = dot / kDotsPerLine >= kVisibleLines || dot % kDotsPerLine >= kVisibleDots;
  return static_cast<uint8_t>((retrace_at(t) ? 0x08 : 0) | (blank ? 0x01 : 0));
}

uint8_t Vga::read(Context& ctx, uint16_t port) {
  switch (port) {
    case 0x3C0: return attr_index;
    case 0x3C1: return (attr_index & 0x1F) < attr.size() ? attr[attr_index & 0x1F] : 0xFF;
    case 0x3C4: return seq_index;
    case 0x3C5: return seq_index < seq.size() ? seq[seq_index] : 0xFF;
    case 0x3C6: return pel_mask;
    case 0x3C7: return dac_state;
    case 0x3C8: return dac_write_index;
    case 0x3C9: {
      const uint8_t v = dac[dac_read_index * 3 + dac_read_component] & 0x3F;
      if (++dac_read_component == 3) {
        dac_read_component = 0;
        ++dac_read_index;  // wraps from 255 to 0
      }
      return v;
    }
    case 0x3CC: return misc_output;
    case 0x3CE: return gc_index;
    case 0x3CF: return gc_index < gc.size() ? gc[gc_index] : 0xFF;
    case 0x3D4: return crtc_index;
    case 0x3D5: return crtc_index < crtc.size() ? crtc[crtc_index] : 0xFF;
    case 0x3DA: return input_status(ctx.op_time());
    default: return 0xFF;
  }
}

void Vga::write(Context&, uint16_t port, uint8_t value) {
  switch (port) {
    case 0x3C0:
      if (!attr_flipflop_data) {
        attr_index = value;
      } else if ((attr_index & 0x1F) < attr.size()) {
        attr[attr_index & 0x1F] = value;
      }
      // Toggles even when the index selects no register, so index and data writes stay in step.
      attr_flipflop_data = !attr_flipflop_data;
      break;
    case 0x3C2: misc_output = value; break;
    case 0x3C4: seq_index = value; break;
    case 0x3C5:
      if (seq_index < seq.size()) seq[seq_index] = value;
      break;
    case 0x3C6: pel_mask = value; break;
    case 0x3C7:
      dac_read_index = value;
      // A new index starts again at red, even if the previous colour was left after one or two
      // components.
      dac_read_component = 0;
      dac_state = 0x03;
      break;
    case 0x3C8:
      dac_write_index = value;
      dac_write_component = 0;
      dac_state = 0x00;
      break;
    case 0x3C9:
      // The PC VGA DAC keeps only 6 bits of each component.
      dac[dac_write_index * 3 + dac_write_component] = value & 0x3F;
      if (++dac_write_component == 3) {
        dac_write_component = 0;
        ++dac_write_index;  // wraps from 255 to 0
      }
      break;
    case 0x3CE: gc_index = value; break;
    case 0x3CF:
      if (gc_index < gc.size()) gc[gc_index] = value;
      break;
    case 0x3D4: crtc_index = value; break;
    case 0x3D5: {
      if (crtc_index >= crtc.size()) break;
      // Register 11h is itself outside the protected range, so a program can clear bit 7 and
      // unlock the others. While locked, writing 0x00 over 0x1F in register 07h leaves 0x0F: only
      // bit 4 changes.
      const bool protect = (crtc[0x11] & 0x80) != 0;
      if (protect && crtc_index <= 0x07) {
        if (crtc_index == 0x07) {
          crtc[7] = static_cast<uint8_t>((crtc[7] & ~kOverflowLineCompareBit) | (value & kOverflowLineCompareBit));
        }
        break;
      }
      crtc[crtc_index] = value;
      break;
    }
    default: break;
  }
}

DisplaySnapshot Vga::snapshot(Nanos t) const {
  DisplaySnapshot s;
  s.mode = mode;
  s.screen_off = screen_off();
  s.dac = dac;
  s.pel_mask = pel_mask;
  for (int i = 0; i < 16; ++i) s.attribute_palette[i] = attr[i] & 0x3F;
  s.blink_enabled = (attr[0x10] & 0x08) != 0;
  s.cursor_offset = static_cast<uint16_t>((crtc[0x0E] << 8) | crtc[0x0F]);
  s.cursor_start = crtc[0x0A];
  s.cursor_end = crtc[0x0B];
  s.frame = frame_at(t);
  if (mode == 0x13) {
    const uint8_t* v = memory->at(0xA0000, 64000);
    s.memory.assign(v, v + 64000);
  } else {
    // The start address counts character cells of two bytes, so a start of 80 skips 160 bytes, one
    // text row.
    const uint16_t start = static_cast<uint16_t>((crtc[0x0C] << 8) | crtc[0x0D]);
    const uint8_t* v = memory->at(0xB8000 + start * 2u, 4000);
    s.memory.assign(v, v + 4000);
  }
  return s;
}

void Vga::arm_frames(Context& ctx) {
  const Nanos t = ctx.op_time();
  next_frame = frame_at(t);
  // A retrace that has already begun, or begins right now, is skipped, so the timer is never set
  // to a time that is not in the future.
  if (retrace_start_ns(next_frame) <= t) ++next_frame;
  const bool wanted = frame_out || ctx.trace;
  ctx.scheduler.set(frame_timer, wanted ? retrace_start_ns(next_frame) : kNever);
}

void Vga::on_retrace(Context& ctx, Nanos t) {
  if (ctx.trace) ctx.trace->retrace(t, next_frame);
  if (frame_out) {
    frame_out(snapshot(t));
    last_frame_shown = t;
  }
  // Advanced only after the trace has been given the number of the frame whose retrace this is.
  ++next_frame;
  ctx.scheduler.set(frame_timer, retrace_start_ns(next_frame));
}

void Vga::pause_frames(Context& ctx) {
  // With the timer unarmed there is nothing to pause, and leaving the flag clear keeps
  // resume_frames from arming it.
  if (frames_paused || ctx.scheduler.when(frame_timer) == kNever) return;
  ctx.scheduler.set(frame_timer, kNever);
  frames_paused = true;
}

void Vga::resume_frames(Context& ctx) {
  if (!frames_paused) return;
  frames_paused = false;
  // Arming works from the current time, so retraces missed during the pause are dropped and not
  // delivered in a burst.
  arm_frames(ctx);
}

}  // namespace pc::devices
