/*
 * Models the DSP as a small state machine driven by port accesses. Writes run the reset handshake
 * and the commands, passing sound to the audio output with the operation's time, while reads give
 * back the one reply byte and the status flags.
 */
#include "pc/devices/sound_card.h"

#include "pc/audio/audio_out.h"

namespace pc::devices {

void SoundCard::reset(Context&) {
  reset_line_high = false;
  data_available = false;
  data = 0xFF;
  speaker_on = false;
  expect_direct_byte = false;
  direct_level = 0x80;
}

uint8_t SoundCard::read(Context&, uint16_t port) {
  if (!present) return 0xFF;
  switch (port - base) {
    case 0x0A: {
      const uint8_t v = data_available ? data : 0xFF;
      // Reading uses the byte up: a second read gives 0xFF until another reset handshake.
      data_available = false;
      return v;
    }
    case 0x0C: return 0x7F;  // always ready for a command
    case 0x0E: return data_available ? 0xFF : 0x7F;
    default: return 0xFF;
  }
}

void SoundCard::write(Context& ctx, uint16_t port, uint8_t value) {
  if (!present) return;
  switch (port - base) {
    case 0x06:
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
      // Tested before the commands, so a sample of 0x10 or 0xD1 is played and not obeyed.
      if (expect_direct_byte) {
        expect_direct_byte = false;
        if (ctx.audio) ctx.audio->dsp_direct(ctx.op_time(), value);
        direct_level = value;
      } else if (value == 0x10) {
        expect_direct_byte = true;
      } else if (value == 0xD1 || value == 0xD3) {
        speaker_on = value == 0xD1;
        if (ctx.audio) ctx.audio->dsp_speaker(ctx.op_time(), speaker_on);
      }
      break;
    default: break;
  }
}

}  // namespace pc::devices
