// The sound module's direct hardware and keyboard routines: the Sound
// Blaster DSP, a D/A converter port, PC-speaker tones, the BIOS keyboard
// buffer and the user timer-tick vector 1Ch, each reached straight through
// ports, memory and DOS rather than through the voice driver. The original
// program carries them beside its voice driver wrapper, and the show calls
// none of them: they are kept so that the sound module is whole as the
// original has it, and the tests pin their behaviour so that it stays so.
#pragma once
#include <cstdint>

#include "pc/types.h"

namespace sound {

extern uint16_t sb_base_port;
extern uint16_t direct_dac_port;
extern uint16_t tone_scale;
extern uint16_t tone_base;
extern pc::FarPtr saved_user_tick_vector;

constexpr uint8_t dsp_ready_byte = 0xAA;
constexpr uint16_t dsp_reset_attempts = 51;

void set_sb_base_port(uint16_t port);
void sb_out(uint16_t offset, uint16_t value);
int16_t dsp_init();
uint8_t dsp_reset();
void dsp_direct_output(uint16_t value);

void set_direct_dac_port(uint16_t port);
void direct_dac_out(uint16_t value);

void set_tone_scale(uint16_t base, uint16_t scale);
void speaker_note(uint16_t note);
void speaker_off();
// (note AND FFh) x tone_scale + tone_base, in 16 bits.
uint16_t note_frequency_hz(uint16_t note);

uint16_t bios_key_waiting();

void save_user_tick_vector();
void restore_user_tick_vector();

// The reset attempts' stop rule on its own: attempts go on until one reads
// 0AAh, at most 51 in all.
struct DspResetResult {
  uint8_t last_byte = 0;
  uint16_t attempts = 0;
  bool answered() const { return last_byte == dsp_ready_byte; }
};
DspResetResult run_dsp_reset_attempts(uint8_t (*attempt)());

void reset_direct_hardware_state();

}  // namespace sound
