#include "pc/devices/speaker.h"

#include "pc/audio/audio_out.h"
#include "pc/machine.h"

namespace pc {

void Speaker::reset(Machine&) {
  port61 = 0;
  service_hz = 0;
}

uint8_t Speaker::read(Machine&, uint16_t) { return port61; }

void Speaker::write(Machine& m, uint16_t, uint8_t value) {
  port61 = value;
  update(m);
}

void Speaker::update(Machine& m) {
  uint32_t hz = service_hz;
  if ((port61 & 3) == 3) hz = static_cast<uint32_t>(kPitHz / m.pit.ch[2].reload);
  if (m.audio()) m.audio()->speaker_tone(m.op_time(), hz);
}

}  // namespace pc
