/*
 * Picks the one tone the speaker plays and passes it to the audio output.
 */
#include "pc/devices/speaker.h"

#include "pc/audio/audio_out.h"

namespace pc::devices {

void Speaker::reset(Context&) {
  port61 = 0;
  service_hz = 0;
}

uint8_t Speaker::read(Context&, uint16_t) { return port61; }

void Speaker::write(Context& ctx, uint16_t, uint8_t value) {
  port61 = value;
  update(ctx);
}

void Speaker::update(Context& ctx) {
  uint32_t hz = service_hz;
  // With both gate bits set, channel 2 overrides the service tone; channel2 must be wired by then.
  if ((port61 & 3) == 3) hz = static_cast<uint32_t>(kPitHz / channel2->reload);
  if (ctx.audio) ctx.audio->speaker_tone(ctx.op_time(), hz);
}

}  // namespace pc::devices
