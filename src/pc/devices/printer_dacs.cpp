#include "pc/devices/printer_dacs.h"

#include "pc/audio/audio_out.h"
#include "pc/machine.h"

namespace pc {

int PrinterDacs::index_of(uint16_t port) {
  for (int i = 0; i < 3; ++i)
    if (kPrinterDataPorts[i] == port) return i;
  return -1;
}

void PrinterDacs::reset(Machine&) { latched = {0x80, 0x80, 0x80}; }

uint8_t PrinterDacs::read(Machine&, uint16_t port) {
  const int i = index_of(port);
  return i < 0 ? 0xFF : latched[i];
}

void PrinterDacs::write(Machine& m, uint16_t port, uint8_t value) {
  const int i = index_of(port);
  if (i < 0) return;
  // The output up to this moment is the old byte; the new one holds from now.
  if (m.audio()) m.audio()->printer_dac(i, m.op_time(), value);
  latched[i] = value;
}

}  // namespace pc
