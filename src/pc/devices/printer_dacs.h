// The 8-bit D/A converters on the printer ports: each data register drives
// one converter.
//
// Ports:
//   278h, 378h, 3BCh   printer data registers
#pragma once
#include <array>
#include <cstdint>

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

}  // namespace pc
