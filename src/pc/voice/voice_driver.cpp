/*
 * Emulates a sound card's voice driver, called with a function number in BX and its arguments in
 * the other registers. Functions 1 to 3 set up the port and interrupt and look for the card;
 * playing and recording do nothing until that has succeeded. A transfer sets busy, shows it in a
 * status word in the program's memory and arms one timer for its end. Stopping, pausing and
 * continuing keep the flags, the timer and the audio output in step.
 */
#include "pc/voice/voice_driver.h"

#include <algorithm>

#include "format/voice_blocks.h"
#include "pc/audio/audio_out.h"
#include "pc/machine.h"

namespace pc::voice {

namespace {
constexpr uint16_t kInitOk = 0;
constexpr uint16_t kInitNoCard = 1;
}  // namespace

// Drops the state without writing the status word: the address belonged to a program that may no
// longer be there.
void VoiceDriver::reset(Machine& m) {
  base_port = 0x220;
  irq = 7;
  initialised = false;
  status_set = false;
  status_address = {};
  busy = false;
  paused = false;
  remaining_ns = 0;
  warned_packed = false;
  foreign_image_noted = false;
  m.scheduler.set(timer_id, kNever);
}

// Without an address from function 5 nothing is written; status_address would be 0000:0000, where
// the interrupt vectors lie.
void VoiceDriver::set_status(Machine& m, uint16_t value) {
  if (!status_set) return;
  m.memory.write_word(status_address.linear(), value);
}

// Disarms the timer so that the old transfer's end can't clear the state of a new one. The status
// word is zeroed even when nothing was playing.
void VoiceDriver::stop(Machine& m) {
  if (busy) {
    if (m.audio()) m.audio()->voice_stop(m.op_time());
    busy = false;
    paused = false;
    m.scheduler.set(timer_id, kNever);
  }
  set_status(m, 0);
}

// The paused flag needs no reset here, because pause_output disarms the timer and a paused
// transfer can't run out.
void VoiceDriver::on_output_end(Machine& m, Nanos) {
  busy = false;
  set_status(m, 0);
}

// The functions by their number in BX. A number past them does nothing.
void VoiceDriver::call(Machine& m, Regs& r) {
  switch (r.bx) {
    case 0: get_version(m, r); break;
    case 1: set_base_port(m, r); break;
    case 2: set_interrupt(m, r); break;
    case 3: initialise(m, r); break;
    case 4: set_speaker(m, r); break;
    case 5: set_status_address(m, r); break;
    case 6: start_output(m, r); break;
    case 7: start_input(m, r); break;
    case 8: stop_io(m, r); break;
    case 9: end_driver(m, r); break;
    case 10: pause_output(m, r); break;
    case 11: continue_output(m, r); break;
    default: break;
  }
}

void VoiceDriver::get_version(Machine&, Regs& r) { r.ax = kVersion; }
void VoiceDriver::set_base_port(Machine&, Regs& r) { base_port = r.ax; }
void VoiceDriver::set_interrupt(Machine&, Regs& r) { irq = r.ax; }

void VoiceDriver::initialise(Machine& m, Regs& r) {
  // The card answers a DSP reset with 0AAh at base+0Ah.
  const bool found = m.sound_card.present && m.sound_card.base == base_port;
  if (found) {
    m.port_out(static_cast<uint16_t>(base_port + 6), 1);
    m.port_out(static_cast<uint16_t>(base_port + 6), 0);
  }
  // The port is read only after a matching card was found and reset; with the default base 220h
  // the reset goes to 226h and the answer comes from 22Ah.
  initialised = found && m.port_in(static_cast<uint16_t>(base_port + 0x0A)) == 0xAA;
  r.ax = initialised ? kInitOk : kInitNoCard;
}

void VoiceDriver::set_speaker(Machine& m, Regs& r) {
  // DSP commands: D1h turns the speaker on, D3h off.
  if (initialised) m.port_out(static_cast<uint16_t>(base_port + 0x0C), r.ax ? 0xD1 : 0xD3);
}

void VoiceDriver::set_status_address(Machine& m, Regs& r) {
  status_address = FarPtr{r.es, r.di};
  status_set = true;
  // Writes the present state at once, so an address given during playback reads busy straight
  // away.
  set_status(m, busy ? kBusy : 0);
}

void VoiceDriver::start_output(Machine& m, Regs& r) {
  stop(m);
  if (!initialised) return;
  const uint32_t start = FarPtr{r.es, r.di}.linear();
  const size_t available = kMemoryBytes - start;
  const uint8_t* chain = m.memory.at(start, static_cast<uint32_t>(available));
  format::VoiceWalk walk = format::walk_voice_chain(chain, available);
  uint64_t total_ns = 0;
  size_t used = 0;
  for (const auto& seg : walk.segments) {
    total_ns += seg.duration_ns();
    // Tracks the end of the furthest sound data, so that only this much of memory is copied below.
    // The copy starts at the chain's first byte, which keeps the segments' offsets valid.
    if (seg.kind == format::VoiceSegment::Sound) used = std::max(used, seg.data_offset + seg.data_bytes);
    if (seg.kind == format::VoiceSegment::Sound && seg.codec != format::kPcm8) note_packed(m);
  }
  const bool endless = walk.end == format::VoiceWalk::EndlessRepeat;
  if (total_ns == 0 && !endless) return;  // nothing to play: the status word stays 0
  busy = true;
  set_status(m, kBusy);
  if (m.audio()) m.audio()->voice_start(m.op_time(), std::vector<uint8_t>(chain, chain + std::max<size_t>(used, 1)), walk);
  // An endless repeat has no end time, so its timer stays unarmed and it plays until it is
  // stopped.
  m.scheduler.set(timer_id, endless ? kNever : m.op_time() + static_cast<Nanos>(total_ns));
}

void VoiceDriver::note_packed(Machine& m) {
  if (warned_packed) return;
  warned_packed = true;
  if (m.hooks().notice)
    m.hooks().notice("the voice data holds packed or 16-bit sound, which the emulated card plays as silence");
}

// Nothing is plugged into the card's input: record silence. The data comes
// as one sound data block and a terminator, as the card's own driver would
// leave it.
void VoiceDriver::start_input(Machine& m, Regs& r) {
  stop(m);
  if (!initialised || r.ax == 0) return;
  const uint32_t length = r.cx | (static_cast<uint32_t>(r.dx) << 16);
  const uint32_t start = FarPtr{r.es, r.di}.linear();
  // Seven bytes are the overhead: a type, a three-byte length, the time constant, the packing byte
  // and the terminator. For a length of 1007, 1000 samples remain and the block length is 1002, as
  // it counts the two bytes before the samples.
  if (length < 7 || start >= kMemoryBytes) return;
  const uint32_t room = std::min<uint32_t>(length, kMemoryBytes - start);
  uint8_t* out = m.memory.at(start, room);
  const uint32_t samples = room - 7;
  // The time constant is 256 minus the microseconds per sample: 8000 Hz gives 125, so 131. The cap
  // of 255 keeps it at 1 or more for low rates.
  const uint8_t tc = static_cast<uint8_t>(256 - std::min<uint32_t>(1000000 / r.ax, 255));
  out[0] = format::kSoundData;
  out[1] = static_cast<uint8_t>(samples + 2);
  out[2] = static_cast<uint8_t>((samples + 2) >> 8);
  out[3] = static_cast<uint8_t>((samples + 2) >> 16);
  out[4] = tc;
  out[5] = 0;
  // 80h is the midpoint of unsigned 8-bit sound, thus silence.
  std::fill(out + 6, out + 6 + samples, 0x80);
  out[6 + samples] = format::kTerminator;
  busy = true;
  set_status(m, kBusy);
  // The timer runs as long as a real recording would: 1000 samples at 125 microseconds end after
  // 125 ms.
  m.scheduler.set(timer_id, m.op_time() + static_cast<Nanos>(samples) * (256 - tc) * 1000);
}

void VoiceDriver::stop_io(Machine& m, Regs&) { stop(m); }

void VoiceDriver::end_driver(Machine& m, Regs&) {
  stop(m);
  if (initialised) m.port_out(static_cast<uint16_t>(base_port + 0x0C), 0xD3);
  initialised = false;
}

void VoiceDriver::pause_output(Machine& m, Regs&) {
  if (!busy || paused) return;
  paused = true;
  const Nanos end = m.scheduler.when(timer_id);
  // kNever is carried over as it is, since subtracting the present time would turn an endless
  // transfer into one with an end. Busy and the status word stay set during the pause.
  remaining_ns = end == kNever ? kNever : end - m.op_time();
  m.scheduler.set(timer_id, kNever);
  if (m.audio()) m.audio()->voice_pause(m.op_time());
}

void VoiceDriver::continue_output(Machine& m, Regs&) {
  if (!busy || !paused) return;
  paused = false;
  m.scheduler.set(timer_id, remaining_ns == kNever ? kNever : m.op_time() + remaining_ns);
  if (m.audio()) m.audio()->voice_continue(m.op_time());
}

}  // namespace pc::voice
