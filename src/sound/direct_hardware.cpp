#include "sound/direct_hardware.h"

#include "pc/program_view.h"

namespace sound {

uint16_t sb_base_port = 0;
uint16_t direct_dac_port = 0;
uint16_t tone_scale = 0;
uint16_t tone_base = 0;
pc::FarPtr saved_user_tick_vector;

namespace {

// DSP ports, from the base:
//   +06h  W  reset (1, wait, 0)
//   +0Ah  R  read data (0AAh after a reset)
//   +0Ch  W  command or data
constexpr uint16_t kDspReset = 0x06;
constexpr uint16_t kDspReadData = 0x0A;
constexpr uint16_t kDspWrite = 0x0C;
constexpr uint8_t kDspSpeakerOn = 0xD1;
constexpr uint8_t kDspDirectOutput = 0x10;
// What a read from a port that nothing answers gives.
constexpr uint8_t kFloatingBus = 0xFF;

// BIOS data area, reached as segment 0.
constexpr pc::FarPtr kBiosTickWord{0x0000, 0x046C};
constexpr pc::FarPtr kKeyboardTail{0x0000, 0x041C};
constexpr pc::FarPtr kKeyboardHead{0x0000, 0x041A};
constexpr uint8_t kUserTickVector = 0x1C;

bool saved_vector_valid = false;

// A base of 0 means no card was named: the DSP offsets would land on ports
// 06h, 0Ah and 0Ch of the DMA controller.
bool sb_base_set() { return sb_base_port != 0; }

uint8_t sb_in(uint16_t offset) { return pc::in(static_cast<uint16_t>(sb_base_port + offset)); }

uint8_t dsp_reset_attempt() {
  sb_out(kDspReset, 1);
  pc::wait_ms(1);
  sb_out(kDspReset, 0);
  pc::wait_ms(1);
  return sb_in(kDspReadData);
}

}  // namespace

DspResetResult run_dsp_reset_attempts(uint8_t (*attempt)()) {
  DspResetResult r;
  do {
    r.last_byte = attempt();
    ++r.attempts;
  } while (!r.answered() && r.attempts < dsp_reset_attempts);
  return r;
}

void set_sb_base_port(uint16_t port) { sb_base_port = port; }

// Only the low byte reaches the port; the port number is a 16-bit sum.
void sb_out(uint16_t offset, uint16_t value) {
  if (!sb_base_set()) return;
  pc::out(static_cast<uint16_t>(sb_base_port + offset), static_cast<uint8_t>(value));
}

int16_t dsp_init() {
  if (!sb_base_set()) return -1;
  if (!run_dsp_reset_attempts(&dsp_reset_attempt).answered()) return -1;
  sb_out(kDspWrite, kDspSpeakerOn);
  return 0;
}

uint8_t dsp_reset() {
  if (!sb_base_set()) return kFloatingBus;
  return run_dsp_reset_attempts(&dsp_reset_attempt).last_byte;
}

// Neither write waits on the DSP's write-buffer status.
void dsp_direct_output(uint16_t value) {
  sb_out(kDspWrite, kDspDirectOutput);
  sb_out(kDspWrite, value);
}

void set_direct_dac_port(uint16_t port) { direct_dac_port = port; }

// Port 0 means no converter was named (it is the DMA controller's).
void direct_dac_out(uint16_t value) {
  if (direct_dac_port == 0) return;
  pc::out(direct_dac_port, static_cast<uint8_t>(value));
}

void set_tone_scale(uint16_t base, uint16_t scale) {
  tone_base = base;
  tone_scale = scale;
}

// 16-bit product and sum: both wrap.
uint16_t note_frequency_hz(uint16_t note) {
  const uint16_t scaled = static_cast<uint16_t>((note & 0xFF) * tone_scale);
  return static_cast<uint16_t>(scaled + tone_base);
}

void speaker_note(uint16_t note) { pc::speaker_tone(note_frequency_hz(note)); }
void speaker_off() { pc::speaker_silence(); }

// A tick word of 0 reads as no key, keys or not. The three words are read one
// after the other, not as one snapshot.
uint16_t bios_key_waiting() {
  if (pc::peekw(kBiosTickWord) == 0) return 0;
  const uint16_t tail = pc::peekw(kKeyboardTail);
  const uint16_t head = pc::peekw(kKeyboardHead);
  return tail != head ? 1 : 0;
}

void save_user_tick_vector() {
  saved_user_tick_vector = pc::dos_get_vector(kUserTickVector);
  saved_vector_valid = true;
}

// Before any save the kept vector is null: the vector is left alone.
void restore_user_tick_vector() {
  if (!saved_vector_valid) return;
  pc::dos_set_vector(kUserTickVector, saved_user_tick_vector);
}

void reset_direct_hardware_state() {
  sb_base_port = 0;
  direct_dac_port = 0;
  tone_scale = 0;
  tone_base = 0;
  saved_user_tick_vector = {};
  saved_vector_valid = false;
}

}  // namespace sound
