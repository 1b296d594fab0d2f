// The VGA: DAC, sequencer, attribute controller, CRT controller, Miscellaneous
// Output and Input Status #1, and the frames it shows at each retrace.
//
// Ports:
//   3C0h      attribute controller index/data (flip-flop reset by reading 3DAh)
//   3C2h  W   Miscellaneous Output            3CCh  R  Miscellaneous Output
//   3C4h/3C5h sequencer index/data            (01h Clocking Mode, bit 5 screen off)
//   3C6h      PEL mask
//   3C7h  W   DAC read index                  3C8h     DAC write index
//   3C9h      DAC data: red, green, blue; the index runs on after blue
//   3D4h/3D5h CRT controller index/data       (11h bit 7 protects 00h-07h)
//   3DAh  R   Input Status #1: bit 3 vertical retrace, bit 0 display disabled
#pragma once
#include "pc/internal.h"

#include <array>
#include <cstdint>
#include <functional>

#include "pc/devices/context.h"
#include "pc/display.h"
#include "pc/memory.h"
#include "pc/timeline.h"

namespace pc::devices {

struct Vga {
  bool present = true;  // false: the BIOS refuses mode 13h, as on an EGA

  uint8_t mode = 0x03;
  std::array<uint8_t, 768> dac{};
  uint8_t dac_write_index = 0, dac_write_component = 0;
  uint8_t dac_read_index = 0, dac_read_component = 0;
  uint8_t dac_state = 0;  // 3C7h read: 00h write mode, 03h read mode
  uint8_t pel_mask = 0xFF;
  uint8_t seq_index = 0;
  std::array<uint8_t, 5> seq{};
  uint8_t crtc_index = 0;
  std::array<uint8_t, 25> crtc{};
  uint8_t misc_output = 0x67;
  uint8_t attr_index = 0;
  bool attr_flipflop_data = false;
  std::array<uint8_t, 21> attr{};
  uint8_t gc_index = 0;
  std::array<uint8_t, 9> gc{};

  // Wired where the devices are registered: the memory it shows, and where
  // its frames go (the host's frame hook; empty: nobody takes them).
  const Memory* memory = nullptr;
  std::function<void(const DisplaySnapshot&)> frame_out;

  void reset(Context& ctx);
  uint8_t read(Context& ctx, uint16_t port);
  void write(Context& ctx, uint16_t port, uint8_t value);

  bool screen_off() const { return (seq[1] & 0x20) != 0; }
  static bool retrace_at(Nanos t);
  // Input Status #1 as of `t`; reading it resets the attribute flip-flop.
  uint8_t input_status(Nanos t);
  // The next time after `t` at which the retrace bit changes.
  static Nanos next_retrace_edge(Nanos t);

  // What it shows at `t`.
  DisplaySnapshot snapshot(Nanos t) const;

  // Frames for the host and the trace: a timer at the start of every
  // vertical retrace, armed while anyone takes them.
  int frame_timer = -1;
  int64_t next_frame = 0;
  Nanos last_frame_shown = -1;
  bool frames_paused = false;
  void arm_frames(Context& ctx);
  void on_retrace(Context& ctx, Nanos t);
  // A host may stop the frames while the program waits; its next operation
  // starts them again.
  void pause_frames(Context& ctx);
  void resume_frames(Context& ctx);
};

}  // namespace pc::devices
