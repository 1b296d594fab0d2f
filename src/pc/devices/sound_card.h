// The Sound Blaster's DSP, as far as its direct output, its speaker and its
// reset go.
//
// Ports:
//   base+06h  W        DSP reset: 1 then 0, after which base+0Ah reads 0AAh
//   base+0Ah  R        DSP read data
//   base+0Ch  W        DSP command/data (10h direct output, D1h/D3h speaker on/off)
//   base+0Ch  R        DSP write-buffer status (bit 7 clear: ready)
//   base+0Eh  R        DSP read-buffer status (bit 7 set: data available)
#pragma once
#include "pc/internal.h"

#include <cstdint>

#include "pc/devices/context.h"

namespace pc::devices {

struct SoundCard {
  bool present = true;
  uint16_t base = 0x220;
  bool reset_line_high = false;
  bool data_available = false;
  uint8_t data = 0xFF;
  bool speaker_on = false;
  bool expect_direct_byte = false;
  uint8_t direct_level = 0x80;

  void reset(Context& ctx);
  bool claims(uint16_t port) const { return port >= base && port < base + 0x10; }
  uint8_t read(Context& ctx, uint16_t port);
  void write(Context& ctx, uint16_t port, uint8_t value);
};

}  // namespace pc::devices
