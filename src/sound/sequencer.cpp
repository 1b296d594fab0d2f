#include "sound/sequencer.h"

#include "format/show_files.h"
#include "pc/program_view.h"
#include "program/state.h"
#include "sound/calendar.h"
#include "sound/voice.h"

namespace sound {

const uint16_t play_order[play_order_length] = {0, 0, 0, 1, 1, 0, 0, 0, 2, 2};

uint16_t order_pos = 0;
uint16_t current_sample = 0;
pc::FarPtr sample_ptr;
uint16_t sample_len = 0;
uint16_t sample_pos = 0;
uint16_t tick_count = 0;
uint32_t elapsed_seconds = 0;
int64_t start_time = 0;
pc::FarPtr old_timer_vector;

namespace {

// Ports:
//   20h  8259 command: 20h is the non-specific end of interrupt
//   40h  PIT channel 0 count, low byte then high byte
//   43h  PIT mode/command: 00h latches channel 0
constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint16_t kPitChannel0 = 0x40;
constexpr uint16_t kPitCommand = 0x43;
constexpr uint8_t kLatchChannel0 = 0x00;
constexpr uint8_t kTimerVector = 0x08;

// Two short of the PIT's input clock of 1193182 Hz; the rates come out a
// hair fast (8007.93 and 100.007 ticks per second).
constexpr uint32_t kDivisorClockHz = 1193180;
// Divisor 65,535, not the 65,536 (count 0) the BIOS set: the system timer
// ticks a little faster after the show.
constexpr uint8_t kRestoredCountByte = 0xFF;

// Where the service stands; a removal cut short by a stop resumes from here.
enum class TimerStage { NotInstalled, Installed, ClockDue };
TimerStage stage = TimerStage::NotInstalled;

void pit_write_channel0(uint8_t byte) { pc::out(kPitChannel0, byte); }
void pit_latch_channel0() { pc::out(kPitCommand, kLatchChannel0); }
void end_of_interrupt() { pc::out(kPicCommand, kEndOfInterrupt); }
void dac_out(uint8_t value) { pc::out(program::dac_port, value); }
uint16_t read_voice_status() { return pc::peekw(voice_status_address); }

void select_current_sample() {
  current_sample = play_order[order_pos];
  sample_ptr = program::samples[current_sample];
}

void next_order_pos() {
  if (++order_pos == play_order_length) order_pos = 0;
}

void count_tick(uint16_t ticks_per_second) {
  if (++tick_count == ticks_per_second) {
    tick_count = 0;
    ++elapsed_seconds;
  }
}

}  // namespace

void start_play_order() {
  order_pos = 0;
  select_current_sample();
  sample_len = program::sample_lengths[current_sample];
}

uint16_t timer_divisor(uint16_t rate_hz) { return static_cast<uint16_t>(kDivisorClockHz / rate_hz); }

void set_timer_rate(uint16_t rate_hz) {
  const uint16_t divisor = timer_divisor(rate_hz);
  pc::disable_interrupts();
  pit_write_channel0(static_cast<uint8_t>(divisor));
  pit_write_channel0(static_cast<uint8_t>(divisor >> 8));
  pit_latch_channel0();
  pc::enable_interrupts();
}

void restore_timer_rate() {
  pc::disable_interrupts();
  pit_write_channel0(kRestoredCountByte);
  pit_write_channel0(kRestoredCountByte);
  pit_latch_channel0();
  pc::enable_interrupts();
}

// The vector is replaced before the rate is raised, so the saved handler
// never runs at the raised rate.
void install_timer_service() {
  start_time = read_calendar_time();
  old_timer_vector = pc::dos_get_vector(kTimerVector);
  pc::disable_interrupts();
  if (program::dac_port != 0) {
    pc::dos_set_vector(kTimerVector, pc::native_handler(&dac_timer_isr));
    stage = TimerStage::Installed;
    set_timer_rate(format::dac_rate_hz);
  } else {
    pc::dos_set_vector(kTimerVector, pc::native_handler(&sb_timer_isr));
    stage = TimerStage::Installed;
    set_timer_rate(sb_rate_hz);
  }
  pc::enable_interrupts();
}

// The rate is lowered before the vector is given back. The partial second in
// tick_count is dropped.
void remove_timer_service() {
  if (stage == TimerStage::Installed) {
    pc::disable_interrupts();
    restore_timer_rate();
    pc::dos_set_vector(kTimerVector, old_timer_vector);
    // Counted seconds only add: 65,535 of them add 65,535, never -1.
    start_time += elapsed_seconds;
    stage = TimerStage::ClockDue;
  }
  if (stage == TimerStage::ClockDue) {
    set_calendar_time(start_time);
    stage = TimerStage::NotInstalled;
    pc::enable_interrupts();
  }
}

bool timer_service_installed() { return stage != TimerStage::NotInstalled; }

// 8000 ticks per second: one byte of the current sample to the D/A port.
void dac_timer_isr() {
  // The sample buffers lie below 64 KiB from their segment: the offset does not wrap.
  dac_out(pc::peek({sample_ptr.seg, static_cast<uint16_t>(sample_ptr.off + sample_pos)}));
  count_tick(format::dac_rate_hz);
  if (++sample_pos == sample_len) {
    sample_pos = 0;
    next_order_pos();
    select_current_sample();
    sample_len = program::sample_lengths[current_sample];
  }
  end_of_interrupt();
}

// 100 ticks per second: the next sample once the driver reports the last one
// ended. The order advances before the start, so the first pass skips
// position 0.
void sb_timer_isr() {
  if (read_voice_status() != voice_busy) {
    next_order_pos();
    select_current_sample();
    voice_output(sample_ptr.seg, sample_ptr.off);
  }
  count_tick(sb_rate_hz);
  end_of_interrupt();
}

void reset_sequencer_state() {
  order_pos = 0;
  current_sample = 0;
  sample_ptr = {};
  sample_len = 0;
  sample_pos = 0;
  tick_count = 0;
  elapsed_seconds = 0;
  start_time = 0;
  old_timer_vector = {};
  stage = TimerStage::NotInstalled;
}

}  // namespace sound
