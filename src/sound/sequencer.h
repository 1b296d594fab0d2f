// The sample sequencer: plays the three samples over and over in the order of
// play_order from the timer interrupt, and counts the whole seconds that pass
// while it owns the timer.
#pragma once
#include <cstdint>

#include "pc/types.h"

namespace sound {

constexpr int play_order_length = 10;
extern const uint16_t play_order[play_order_length];

extern uint16_t order_pos;
extern uint16_t current_sample;
extern pc::FarPtr sample_ptr;
extern uint16_t sample_len;
extern uint16_t sample_pos;
extern uint16_t tick_count;
// 32 bits, so that a show of any length puts the clock right (16 bits would
// wrap after 65,535 seconds, some 18.2 hours, and set it a day short).
extern uint32_t elapsed_seconds;
// Seconds since 1970 in 64 bits: a 32-bit count ends in January 2038.
extern int64_t start_time;
extern pc::FarPtr old_timer_vector;

// The Sound Blaster path polls the driver 100 times a second; the D/A path
// runs at the samples' own rate, format::dac_rate_hz.
constexpr uint16_t sb_rate_hz = 100;

void start_play_order();
// The handler and the rate by dac_port: dac_timer_isr at 8000 ticks per
// second on the D/A path, sb_timer_isr at 100 on the Sound Blaster path.
void install_timer_service();
// Gives back the rate and the vector, then puts the clock forward by the
// counted seconds. Resumes where it stopped if an earlier call was cut short.
void remove_timer_service();
bool timer_service_installed();

void set_timer_rate(uint16_t rate_hz);
void restore_timer_rate();
// 1193180 / rate_hz; the low 16 bits reach the PIT.
uint16_t timer_divisor(uint16_t rate_hz);

void dac_timer_isr();
void sb_timer_isr();

void reset_sequencer_state();

}  // namespace sound
