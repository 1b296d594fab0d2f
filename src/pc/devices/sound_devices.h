// The PC's sound hardware: 8-bit D/A converters on the printer ports, the
// Sound Blaster's DSP, and the PC speaker's gate.
//
// Ports:
//   278h, 378h, 3BCh   printer data registers (each an 8-bit D/A converter)
//   base+06h  W        DSP reset: 1 then 0, after which base+0Ah reads 0AAh
//   base+0Ah  R        DSP read data
//   base+0Ch  W        DSP command/data (10h direct output, D1h/D3h speaker on/off)
//   base+0Ch  R        DSP write-buffer status (bit 7 clear: ready)
//   base+0Eh  R        DSP read-buffer status (bit 7 set: data available)
//   61h                system control port B: bit 0 gates PIT channel 2, bit 1 the speaker
#pragma once
#include <array>
#include <cstdint>

#include "pc/timeline.h"

namespace pc {

class Machine;

constexpr std::array<uint16_t, 3> kPrinterDataPorts = {0x278, 0x378, 0x3BC};

struct PrinterDacs {
  std::array<uint8_t, 3> latched{0x80, 0x80, 0x80};

  void reset(Machine& m);
  uint8_t read(Machine& m, uint16_t port);
  void write(Machine& m, uint16_t port, uint8_t value);
  static int index_of(uint16_t port);
};

struct SoundCard {
  bool present = true;
  uint16_t base = 0x220;
  bool reset_line_high = false;
  bool data_available = false;
  uint8_t data = 0xFF;
  bool speaker_on = false;
  bool expect_direct_byte = false;
  uint8_t direct_level = 0x80;

  void reset(Machine& m);
  bool claims(uint16_t port) const { return port >= base && port < base + 0x10; }
  uint8_t read(Machine& m, uint16_t port);
  void write(Machine& m, uint16_t port, uint8_t value);
};

struct Speaker {
  uint8_t port61 = 0x00;
  uint32_t service_hz = 0;  // the platform's tone service, 0 = silent

  void reset(Machine& m);
  uint8_t read(Machine& m, uint16_t port);
  void write(Machine& m, uint16_t port, uint8_t value);
};

}  // namespace pc
