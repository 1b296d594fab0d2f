/*
 * Answers port accesses for three sound sources and keeps the last state of each. The converters
 * and the DSP pass changes to the machine's audio output, if there is one, stamped with the
 * operation's time; the speaker stores its byte and then tells the machine that it changed. Reads
 * are answered from the stored state alone.
 */
#include "pc/devices/sound_devices.h"

#include "pc/machine.h"

namespace pc {

int PrinterDacs::index_of(uint16_t port) {
  // A port that is no printer data register gives -1, on which read returns 0xFF and write does
  // nothing.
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
  if (m.audio) m.audio->printer_dac(i, m.op_time(), value);
  latched[i] = value;
}

void SoundCard::reset(Machine&) {
  reset_line_high = false;
  data_available = false;
  data = 0xFF;
  speaker_on = false;
  expect_direct_byte = false;
  direct_level = 0x80;
}

uint8_t SoundCard::read(Machine&, uint16_t port) {
  if (!present) return 0xFF;
  switch (port - base) {
    case 0x0A: {
      const uint8_t v = data_available ? data : 0xFF;
      data_available = false;
      return v;
    }
    case 0x0C: return 0x7F;  // always ready for a command
    case 0x0E: return data_available ? 0xFF : 0x7F;
    default: return 0xFF;
  }
}

void SoundCard::write(Machine& m, uint16_t port, uint8_t value) {
  if (!present) return;
  switch (port - base) {
    case 0x06:
      // Bit 0 must go to 1 and then to 0; the fall drops a half-given direct output command and
      // queues 0xAA.
      if (value & 1) {
        reset_line_high = true;
      } else if (reset_line_high) {
        reset_line_high = false;
        expect_direct_byte = false;
        data = 0xAA;
        data_available = true;
      }
      break;
    case 0x0C:
      // The byte after 0x10 is a sample whatever its value, so 0xD1 here leaves the speaker alone.
      if (expect_direct_byte) {
        expect_direct_byte = false;
        if (m.audio) m.audio->dsp_direct(m.op_time(), value);
        direct_level = value;
      } else if (value == 0x10) {
        expect_direct_byte = true;
      } else if (value == 0xD1 || value == 0xD3) {
        speaker_on = value == 0xD1;
        if (m.audio) m.audio->dsp_speaker(m.op_time(), speaker_on);
      }
      break;
    default: break;
  }
}

void Speaker::reset(Machine&) {
  port61 = 0;
  service_hz = 0;
}

uint8_t Speaker::read(Machine&, uint16_t) { return port61; }

void Speaker::write(Machine& m, uint16_t, uint8_t value) {
  port61 = value;
  m.speaker_changed();
}

}  // namespace pc
