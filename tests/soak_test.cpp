// Long shows on the virtual clock, with a key every few seconds: two hours
// on the D/A path and a day on the sound card path. The play order never
// breaks, the counted seconds are every tick's, the clock is put forward by
// exactly them (past 65,535 seconds and across midnight), and the host's
// memory stays flat while the show runs.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pc/machine.h"
#include "pc/program.h"
#include "program/state.h"
#include "show/show.h"
#include "show_fixture.h"
#include "sound/calendar.h"
#include "sound/sequencer.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVRA_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KELVRA_SANITIZED_HEAP 1
#endif
#endif
#ifdef KELVRA_SANITIZED_HEAP
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace show_test {
namespace {

// The host's heap in use, by whichever allocator serves it.
size_t heap_in_use() {
#ifdef KELVRA_SANITIZED_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

constexpr pc::Nanos kSecond = pc::kNanosPerSecond;
constexpr uint16_t kPicCommand = 0x20, kPitChannel0 = 0x40;

struct SoakRow {
  const char* name;
  char menu_key;
  uint16_t dac_port;  // 0: the sound card path
  int64_t hours;
  int ticks_per_second;
};
void PrintTo(const SoakRow& r, std::ostream* os) { *os << r.name; }

class Soak : public ShowTest, public ::testing::WithParamInterface<SoakRow> {};

TEST_P(Soak, OrderSecondsClockAndMemoryHold) {
  const SoakRow& row = GetParam();
  write_show_files();  // samples of 3, 2 and 1 bytes: the order moves on every few ticks
  config_.start_date = {2026, 1, 1};
  config_.start_time = {12, 0, 0, 0};

  // The D/A path's bytes in the order of ten: 10 11 12 three times, 20 21
  // twice, 10 11 12 three times, 30 twice.
  const std::vector<uint8_t> samples[] = {{0x10, 0x11, 0x12}, {0x20, 0x21}, {0x30}};
  std::vector<uint8_t> dac_stream;
  for (uint16_t sample : sound::play_order)
    dac_stream.insert(dac_stream.end(), samples[sample].begin(), samples[sample].end());

  struct Watch {
    uint64_t dac_bytes = 0, ticks = 0, order_breaks = 0, starts = 0;
    int last_order_pos = 0;
    bool installed = false;
    int64_t start_time_read = 0;
    std::vector<size_t> heap;  // every ten minutes of show
  } w;
  const uint64_t ticks_per_sample_of_heap = static_cast<uint64_t>(row.ticks_per_second) * 600;

  pc::Hooks hooks;
  hooks.port_out = [&](pc::Nanos, uint16_t port, uint8_t value) {
    if (port == kPitChannel0 && !w.installed) {
      // Installation has read the clock before it programs the timer.
      w.installed = true;
      w.start_time_read = sound::start_time;
    } else if (row.dac_port && port == row.dac_port) {
      if (value != dac_stream[w.dac_bytes % dac_stream.size()]) ++w.order_breaks;
      ++w.dac_bytes;
    } else if (port == kPicCommand && value == 0x20 && w.installed) {
      // Each handler's run ends with the end of interrupt.
      ++w.ticks;
      if (!row.dac_port && sound::order_pos != w.last_order_pos) {
        // A short sample has always ended by the next tick: each tick starts the next position.
        if (sound::order_pos != (w.last_order_pos + 1) % sound::play_order_length ||
            sound::current_sample != sound::play_order[sound::order_pos] ||
            !(sound::sample_ptr == program::samples[sound::current_sample]))
          ++w.order_breaks;
        w.last_order_pos = sound::order_pos;
        ++w.starts;
      }
      if (w.ticks % ticks_per_sample_of_heap == 0) w.heap.push_back(heap_in_use());
    }
  };
  pc::Machine m(config_, clock_, std::move(hooks));

  // A key every four seconds; the last half minute quiet, so that ESC is
  // the key that ends a picture's wait, not one drained behind another.
  const pc::Nanos end = row.hours * 3600 * kSecond;
  std::vector<pc::ScriptedKey> keys{{0, key(static_cast<uint8_t>(row.menu_key))}};
  for (pc::Nanos t = 4 * kSecond; t < end - 30 * kSecond; t += 4 * kSecond) keys.push_back({t, key(' ', 0x39)});
  keys.push_back({end, key(kEsc, 0x01)});
  m.schedule_keys(std::move(keys));

  const pc::RunOutcome outcome = pc::run_program(m, show::program());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_FALSE(outcome.stopped);
  ASSERT_TRUE(w.installed);

  // The order never broke; every tick played (D/A) or started (sound card) its part.
  EXPECT_EQ(w.order_breaks, 0u);
  if (row.dac_port) EXPECT_EQ(w.dac_bytes, w.ticks);
  else EXPECT_EQ(w.starts, w.ticks);
  EXPECT_GE(w.ticks, static_cast<uint64_t>(row.hours * 3600 * row.ticks_per_second));

  // Every tick counted: whole seconds, and the rest dropped.
  EXPECT_EQ(sound::elapsed_seconds, w.ticks / row.ticks_per_second);
  EXPECT_EQ(sound::tick_count, w.ticks % row.ticks_per_second);
  // The clock put forward by exactly the counted seconds, and set so: the
  // DOS clock reads it back (within the moments the program ran after).
  EXPECT_EQ(sound::start_time, w.start_time_read + static_cast<int64_t>(sound::elapsed_seconds));
  const int64_t now = sound::calendar_seconds(m.dos.get_date(m.memory), m.dos.get_time(m.memory));
  EXPECT_GE(now, sound::start_time);
  EXPECT_LE(now, sound::start_time + 1);

  // The heap never grows past where it stood after the first ten minutes
  // (it shrinks a little as the script's keys are typed).
  ASSERT_GE(w.heap.size(), 6u);
  EXPECT_LE(*std::max_element(w.heap.begin(), w.heap.end()), w.heap.front() + 64 * 1024)
      << "the host's heap grew while the show ran: " << ::testing::PrintToString(w.heap);
}

INSTANTIATE_TEST_SUITE_P(
    LongShows, Soak,
    ::testing::Values(SoakRow{"two_hours_on_the_DA_path", '2', 0x278, 2, 8000},
                      SoakRow{"a_day_on_the_sound_card_path", '1', 0, 24, 100}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace show_test
