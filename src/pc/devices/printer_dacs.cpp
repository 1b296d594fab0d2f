#include "pc/devices/printer_dacs.h"

#include "pc/audio/audio_out.h"

namespace pc::devices {

int PrinterDacs::index_of(uint16_t port) {
  for (int i = 0; i < 3; ++i)
    if (kPrinterDataPorts[i] == port) return i;
  return -1;
}

void PrinterDacs::reset(Context&) { latched = {0x80, 0x80, 0x80}; }

uint8_t PrinterDacs::read(Context&, uint16_t port) {
  const int i = index_of(port);
  return i < 0 ? 0xFF : latched[i];
}

void PrinterDacs::write(Context& ctx, uint16_t port, uint8_t value) {
  const int i = index_of(port);
  if (i < 0) return;
  // The output up to this moment is the old byte; the new one holds from now.
  if (ctx.audio) ctx.audio->printer_dac(i, ctx.op_time(), value);
  latched[i] = value;
}

}  // namespace pc::devices
