// The 8-bit D/A converters on the printer ports: each data register drives
// one converter.
//
// Ports:
//   278h, 378h, 3BCh   printer data registers
#pragma once
#include "pc/internal.h"

#include <array>
#include <cstdint>

#include "pc/devices/context.h"

namespace pc::devices {

constexpr std::array<uint16_t, 3> kPrinterDataPorts = {0x278, 0x378, 0x3BC};

struct PrinterDacs {
  std::array<uint8_t, 3> latched{0x80, 0x80, 0x80};

  void reset(Context& ctx);
  uint8_t read(Context& ctx, uint16_t port);
  void write(Context& ctx, uint16_t port, uint8_t value);
  static int index_of(uint16_t port);
};

}  // namespace pc::devices
