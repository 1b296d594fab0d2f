// The sample sequencer and its timer service: the D/A byte stream, the
// Sound Blaster path's starts, the counted seconds, the PIT and vector
// traffic at both ends, and the clock after removal.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "pc/bios/timer.h"
#include "pc/program_view.h"
#include "pc/voice/voice_driver_image.h"
#include "program/state.h"
#include "show_fixture.h"
#include "sound/calendar.h"
#include "sound/sequencer.h"
#include "sound/voice.h"

namespace show_test {
namespace {

class SoundSequencer : public ShowTest {
 protected:
  // Three sample buffers holding `data`, with their lengths.
  void load_samples(const std::vector<std::vector<uint8_t>>& data) {
    // Reads data[0] to data[2], so callers pass three lists. Each must fit the 63000-byte buffer
    // it is copied into, which also keeps its length within 16 bits.
    for (int i = 0; i < 3; ++i) {
      program::samples[i] = pc::dos_alloc(63000);
      std::memcpy(pc::host_bytes(program::samples[i], 63000), data[i].data(), data[i].size());
      program::sample_lengths[i] = static_cast<uint16_t>(data[i].size());
    }
  }
  // A port other than 0 makes install_timer_service choose the D/A handler; port 0 leads to the
  // Sound Blaster one.
  void dac_path(uint16_t port) {
    program::sound_enabled = 1;
    program::dac_port = port;
  }
  // Turns a buffer address seen in the trace back into its sample number; -1 means that the driver
  // was given some other address.
  int sample_at(pc::FarPtr p) const {
    for (int i = 0; i < 3; ++i)
      if (program::samples[i] == p) return i;
    return -1;
  }
  // The voice driver stand-in, started as the show starts it.
  void start_voice_driver() {
    // The file has to be in the folder before load_voice_driver looks for it, and the driver has
    // to be loaded before the calls that enter it.
    write_file("CT-VOICE.DRV", pc::voice::make_voice_driver_image());
    program::sound_enabled = 1;
    program::dac_port = 0;
    ASSERT_EQ(sound::load_voice_driver(), 0);
    ASSERT_EQ(sound::voice_init(), 0);
    // The tests poke this word, 9000:FFFE, to play the driver's part: FFFFh while an output runs,
    // 0 when it has ended.
    sound::voice_set_status_address(0x9000, 0xFFFE);
    sound::voice_speaker(1);
  }
};

// The samples as they sit in a buffer on the Sound Blaster path: a sound
// data block of n samples and the terminator.
std::vector<uint8_t> voice_data(size_t n) {
  // A sample file opens with a 26-byte header, which the sequencer's buffers go without. Skipping
  // it leaves the first block at the buffer's start.
  const std::vector<uint8_t> f = sample_file(std::vector<uint8_t>(n, 0x80));
  return std::vector<uint8_t>(f.begin() + 26, f.end());
}

TEST_F(SoundSequencer, DacStreamPlaysTheOrderByteByByte) {
  boot();
  dac_path(0x378);
  load_samples({{0x10, 0x11, 0x12}, {0x20, 0x21}, {0x30}});
  // The play order is set up before the service goes in, since the first tick may already ask for
  // a byte.
  sound::start_play_order();
  sound::install_timer_service();
  // 100 ms holds about 800 ticks of 149 PIT clocks, well past the 48 compared below.
  m().idle_until(host_view().now() + 100'000'000);

  // Sample 0 three times, sample 1 twice, sample 0 three times, sample 2 twice: 9 + 4 + 9 + 2 = 24
  // bytes.
  const std::vector<uint8_t> pass = {0x10, 0x11, 0x12, 0x10, 0x11, 0x12, 0x10, 0x11, 0x12, 0x20, 0x21, 0x20,
                                     0x21, 0x10, 0x11, 0x12, 0x10, 0x11, 0x12, 0x10, 0x11, 0x12, 0x30, 0x30};
  const auto out = writes_to_ports({0x378});
  ASSERT_GE(out.size(), 48u);
  // 48 ticks make two passes, so index 24 checks that the order starts over without a spare byte
  // between.
  for (size_t i = 0; i < 48; ++i) ASSERT_EQ(out[i].value, pass[i % 24]) << "tick " << i;
  // One byte per tick, no gap: 149 PIT clocks apart.
  for (size_t i = 1; i < out.size(); ++i) {
    // Both times are turned into clocks before the subtraction, so the gap is counted on the PIT's
    // own grid. 1193182 / 8000 gives 149 in whole clocks.
    const int64_t clocks = pc::ns_to_pit_clocks(out[i].at) - pc::ns_to_pit_clocks(out[i - 1].at);
    ASSERT_EQ(clocks, 149) << "tick " << i;
  }
  // Every byte is followed by the end of interrupt.
  const auto both = writes_to_ports({0x378, 0x20});
  // Steps by pairs of a data byte and its end of interrupt. The bound leaves out a last write that
  // has no partner yet.
  for (size_t i = 0; i + 1 < both.size(); i += 2) {
    ASSERT_EQ(both[i].port, 0x378);
    ASSERT_EQ(both[i + 1].port, 0x20);
    ASSERT_EQ(both[i + 1].value, 0x20);
  }
}

TEST_F(SoundSequencer, TicksMakeSeconds) {
  struct Row {
    const char* name;
    void (*isr)();
    int ticks_per_second;
  };
  const Row rows[] = {{"D/A", &sound::dac_timer_isr, 8000}, {"Sound Blaster", &sound::sb_timer_isr, 100}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh_row();
    boot();
    // The handler is called directly, so the port serves the row's own path: a real port for the
    // D/A handler's bytes, 0 for the other.
    dac_path(row.isr == &sound::dac_timer_isr ? 0x278 : 0);
    load_samples({{1, 2, 3}, {4}, {5}});
    // No voice driver is loaded in this test, so the Sound Blaster handler must find the status
    // word busy and start nothing.
    pc::pokew({0x9000, 0xFFFE}, 0xFFFF);  // an output runs: no driver call
    sound::start_play_order();
    // One tick short of a second, 7999 or 99, must leave the seconds at 0. The next tick adds the
    // second and sets the tick count back to 0.
    for (int i = 0; i < row.ticks_per_second - 1; ++i) row.isr();
    EXPECT_EQ(sound::elapsed_seconds, 0);
    EXPECT_EQ(sound::tick_count, row.ticks_per_second - 1);
    row.isr();
    EXPECT_EQ(sound::elapsed_seconds, 1);
    EXPECT_EQ(sound::tick_count, 0);
    // Past 16 bits: 65,535 seconds and one more make 65,536, not 0.
    sound::elapsed_seconds = 0xFFFF;
    // Placing the count one below the full second lets a single tick make the carry, instead of
    // another 8000.
    sound::tick_count = static_cast<uint16_t>(row.ticks_per_second - 1);
    row.isr();
    EXPECT_EQ(sound::elapsed_seconds, 0x10000u);
  }
}

TEST_F(SoundSequencer, SoundBlasterFirstPassSkipsPositionZero) {
  boot();
  start_voice_driver();
  load_samples({voice_data(10), voice_data(20), voice_data(30)});
  sound::start_play_order();
  std::vector<int> started;
  // 19 ticks cover both passes: the first has 9 starts because position 0 is passed over, the
  // second has all 10. The first pass therefore plays sample 0 twice at its head, the second three
  // times.
  for (int tick = 0; tick < 19; ++tick) {
    // The word is cleared before each tick by hand, so every call finds the last output ended and
    // makes one start.
    pc::pokew({0x9000, 0xFFFE}, 0);  // the last output has ended
    sound::sb_timer_isr();
    started.push_back(sound::current_sample);
  }
  EXPECT_EQ(started, (std::vector<int>{0, 0, 1, 1, 0, 0, 0, 2, 2, 0, 0, 0, 1, 1, 0, 0, 0, 2, 2}));
  // Each start hands the driver the buffer of the sample it names.
  std::vector<int> handed;
  // Function 6 is the driver's output call and takes its buffer in ES:DI. Comparing the buffers
  // with `started` shows that the sample number and the data passed agree.
  for (const auto& e : events("driver"))
    if (e["bx"] == 6) handed.push_back(sample_at({static_cast<uint16_t>(e["es"]), static_cast<uint16_t>(e["di"])}));
  EXPECT_EQ(handed, started);
}

TEST_F(SoundSequencer, SoundBlasterStartsNothingWhileTheStatusWordIsBusy) {
  boot();
  start_voice_driver();
  load_samples({voice_data(10), voice_data(20), voice_data(30)});
  sound::start_play_order();
  // Set after the driver's own start-up calls, so that the word holds the busy value when the
  // first tick reads it.
  pc::pokew({0x9000, 0xFFFE}, 0xFFFF);
  for (int tick = 0; tick < 5; ++tick) sound::sb_timer_isr();
  // A busy tick leaves the position where it was, yet still counts towards the second and still
  // ends its interrupt, five times for five ticks.
  EXPECT_EQ(sound::order_pos, 0);
  EXPECT_EQ(sound::tick_count, 5);
  for (const auto& e : events("driver")) EXPECT_NE(e["bx"], 6);
  EXPECT_EQ(writes_to(0x20).size(), 5u);
}

TEST_F(SoundSequencer, SoundBlasterStartsOnTheFirstTickAfterTheEnd) {
  boot();
  start_voice_driver();
  // 200 samples at 8000 per second: 25 ms, so each output ends between the
  // second and third tick after its start.
  load_samples({voice_data(200), voice_data(200), voice_data(200)});
  sound::start_play_order();
  const pc::Nanos installed = host_view().now();
  sound::install_timer_service();
  // 300 ms is about 30 ticks. With a start on every third one there are about 10, twice what the
  // assertion asks for.
  m().idle_until(installed + 300'000'000);

  std::vector<pc::Nanos> starts;
  for (const auto& e : events("driver"))
    if (e["bx"] == 6) starts.push_back(e.t);
  ASSERT_GE(starts.size(), 5u);
  // 1193182 / 100 gives 11931 whole clocks, just under 10 ms. A 25 ms output is still running at
  // the second tick, so the third makes the next start.
  const pc::Nanos tick = pc::pit_clocks_to_ns(11931);
  // The tolerance of 2 ns takes up the rounding of clocks to nanoseconds, which the factor of 3
  // enlarges.
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_NEAR(starts[i] - starts[i - 1], 3 * tick, 2) << i;
}

TEST_F(SoundSequencer, TimerRatePortWrites) {
  struct Row {
    const char* name;
    void (*op)();
    std::vector<uint8_t> pit;
  };
  // The count goes out low byte first: 8000 per second is 149 clocks, 0095h, and 100 per second is
  // 11931 clocks, 2E9Bh.
  const Row rows[] = {
      {"8000 per second", [] { sound::set_timer_rate(8000); }, {0x95, 0x00}},
      {"100 per second", [] { sound::set_timer_rate(100); }, {0x9B, 0x2E}},
      {"restored", [] { sound::restore_timer_rate(); }, {0xFF, 0xFF}},
  };
  boot();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writes_.clear();
    // Interrupts are turned off beforehand, so finding them on afterwards shows that the routine
    // itself enabled them.
    pc::disable_interrupts();
    row.op();
    EXPECT_TRUE(m().cpu.interrupts_enabled());
    const auto w = writes_to_ports({0x40, 0x43});
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].port, 0x40);
    EXPECT_EQ(w[0].value, row.pit[0]);
    EXPECT_EQ(w[1].port, 0x40);
    EXPECT_EQ(w[1].value, row.pit[1]);
    EXPECT_EQ(w[2].port, 0x43);
    EXPECT_EQ(w[2].value, 0x00);
  }
}

TEST_F(SoundSequencer, VectorAndRateOrderAtBothEnds) {
  for (uint16_t port : {uint16_t{0x3BC}, uint16_t{0}}) {
    SCOPED_TRACE(port);
    fresh_row();
    boot();
    if (port == 0) {
      start_voice_driver();
    } else {
      dac_path(port);
    }
    load_samples({{1}, {2}, {3}});
    sound::start_play_order();
    sound::install_timer_service();
    // install_timer_service picks the handler by `dac_port`, so the loop runs once for each of the
    // two.
    EXPECT_EQ(m().cpu.get_vector(0x08),
              pc::native_handler(port ? &sound::dac_timer_isr : &sound::sb_timer_isr));
    sound::remove_timer_service();
    EXPECT_EQ(m().cpu.get_vector(0x08), pc::bios::kTimerHandler);
    EXPECT_TRUE(m().cpu.interrupts_enabled());

    // In the trace's order: vector, rate; then rate, vector.
    std::vector<std::string> order;
    int count_bytes = 0;
    for (const auto& e : events("")) {
      if (e.ev == "dos" && e.fn == "setvect") order.push_back("vector");
      // A rate takes two writes to port 40h, and taking the first of each pair gives one entry per
      // rate. The counter comes last in the condition, so other events do not advance it.
      if (e.ev == "out" && e["port"] == 0x40 && count_bytes++ % 2 == 0) order.push_back("rate");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"vector", "rate", "rate", "vector"}));
  }
}

TEST_F(SoundSequencer, ClockAfterRemoval) {
  struct Row {
    const char* name;
    pc::DosDate start_date;
    pc::DosTime start_time;
    uint32_t seconds;
    pc::DosDate date;
    pc::DosTime time;
  };
  // 65535 seconds are 18:12:15, so noon becomes 06:12:15 the next day. The 10 seconds more of the
  // 65545 row give 06:12:25.
  const Row rows[] = {
      {"no second counted: the hundredths are lost", {2026, 1, 1}, {12, 0, 0, 90}, 0, {2026, 1, 1}, {12, 0, 0, 0}},
      {"65,535 seconds add, not subtract", {2026, 1, 1}, {12, 0, 0, 0}, 0xFFFF, {2026, 1, 2}, {6, 12, 15, 0}},
      {"over the year's end", {2025, 12, 31}, {23, 59, 59, 0}, 1, {2026, 1, 1}, {0, 0, 0, 0}},
      {"onto a leap day", {2024, 2, 28}, {23, 0, 0, 0}, 3600, {2024, 2, 29}, {0, 0, 0, 0}},
      // Mended: 16 counted bits set the clock 65,536 seconds short.
      {"65,545 seconds, past 16 bits", {2026, 1, 1}, {12, 0, 0, 0}, 65545, {2026, 1, 2}, {6, 12, 25, 0}},
      {"three days", {2026, 1, 1}, {12, 0, 0, 0}, 3 * 86400 + 5, {2026, 1, 4}, {12, 0, 5, 0}},
      // Mended: 32-bit calendar seconds end on 2038-01-19 at 03:14:07.
      {"across the end of 32-bit seconds", {2038, 1, 19}, {3, 14, 0, 0}, 10, {2038, 1, 19}, {3, 14, 10, 0}},
      {"in 2040", {2040, 6, 1}, {12, 0, 0, 0}, 8, {2040, 6, 1}, {12, 0, 8, 0}},
      {"into 2100, not a leap year", {2100, 2, 28}, {23, 59, 59, 0}, 1, {2100, 3, 1}, {0, 0, 0, 0}},
      {"to the last second DOS holds", {2107, 12, 31}, {23, 59, 50, 0}, 9, {2107, 12, 31}, {23, 59, 59, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh_row();
    // The start date and time belong to the configuration, which has to be filled in before
    // boot().
    config_.start_date = row.start_date;
    config_.start_time = row.start_time;
    boot();
    dac_path(0x278);
    load_samples({{1}, {2}, {3}});
    sound::start_play_order();
    sound::install_timer_service();
    // The count is written in after the installation, so no row waits for real ticks.
    // remove_timer_service adds it to the start time and sets the DOS clock.
    sound::elapsed_seconds = row.seconds;
    sound::remove_timer_service();
    const pc::DosDate d = m().dos.get_date(m().memory);
    const pc::DosTime t = m().dos.get_time(m().memory);
    EXPECT_EQ(d.year, row.date.year);
    EXPECT_EQ(d.month, row.date.month);
    EXPECT_EQ(d.day, row.date.day);
    EXPECT_EQ(t.hour, row.time.hour);
    EXPECT_EQ(t.minute, row.time.minute);
    // Hundredths 0 are set; the BIOS tick count reads back within one tick.
    EXPECT_EQ(t.second, row.time.second);
    // A BIOS tick lasts about 55 ms, so a time set with hundredths of 0 may read back as up to 5.
    EXPECT_LT(t.hundredths, 6);
  }
}

TEST_F(SoundSequencer, CountedSecondsCarryIntoTheUpperHalf) {
  boot();
  dac_path(0x278);
  load_samples({{1}, {2}, {3}});
  sound::start_play_order();
  sound::install_timer_service();
  // FFFFh + 1 must give 10000h: an addition on the lower word alone would leave 0.
  sound::start_time = 0x0000FFFF;
  sound::elapsed_seconds = 1;
  sound::remove_timer_service();
  EXPECT_EQ(sound::start_time, 0x00010000);
}

TEST(SoundCalendar, SecondsSince1970) {
  struct Row {
    pc::DosDate date;
    pc::DosTime time;
    int64_t seconds;
  };
  // The rows stand on both sides of 2147483647, the last signed 32-bit second, and include
  // 4294967296, the first one past unsigned 32 bits.
  const Row rows[] = {
      {{1980, 1, 1}, {0, 0, 0, 0}, 315532800},
      {{2000, 2, 29}, {12, 30, 15, 0}, 951827415},
      {{2026, 1, 1}, {12, 0, 0, 0}, 1767268800},
      {{2038, 1, 19}, {3, 14, 7, 0}, 2147483647},
      {{2038, 1, 19}, {3, 14, 8, 0}, 2147483648},
      {{2040, 6, 1}, {12, 0, 0, 0}, 2222164800},
      {{2099, 12, 31}, {23, 59, 59, 0}, 4102444799},
      {{2106, 2, 7}, {6, 28, 16, 0}, 4294967296},
      {{2107, 12, 31}, {23, 59, 59, 0}, 4354819199},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(sound::calendar_seconds(row.date, row.time), row.seconds);
    pc::DosDate d;
    pc::DosTime t;
    sound::calendar_date_time(row.seconds, d, t);
    EXPECT_EQ(d.year, row.date.year);
    EXPECT_EQ(d.month, row.date.month);
    EXPECT_EQ(d.day, row.date.day);
    // The rows give no weekday, so the one that comes back is held against weekday_of instead of
    // the input.
    EXPECT_EQ(d.weekday, pc::dos::weekday_of(d.year, d.month, d.day));
    EXPECT_EQ(t.hour, row.time.hour);
    EXPECT_EQ(t.minute, row.time.minute);
    EXPECT_EQ(t.second, row.time.second);
  }
}

// The set is the inverse of the read for every day that DOS holds, and
// each day starts where the one before it ended.
TEST(SoundCalendar, EveryDosDayRoundTrips) {
  // Starts from the last second before the first DOS day, so that the first day is checked like
  // the rest.
  int64_t last_second = sound::calendar_seconds({1979, 12, 31}, {23, 59, 59, 0});
  for (int y = pc::dos::kFirstYear; y <= pc::dos::kLastYear; ++y)
    for (int mo = 1; mo <= 12; ++mo)
      for (int d = 1; d <= pc::dos::days_in_month(y, mo); ++d) {
        const pc::DosDate date{static_cast<uint16_t>(y), static_cast<uint8_t>(mo), static_cast<uint8_t>(d)};
        const int64_t first = sound::calendar_seconds(date, {0, 0, 0, 0});
        // A day that overlapped the one before it or left a gap, say at a leap day, would break
        // this chain at once.
        ASSERT_EQ(first, last_second + 1) << y << "-" << mo << "-" << d;
        // The day's last second is the one converted back, since an error of a single second there
        // would already show as the next date.
        last_second = sound::calendar_seconds(date, {23, 59, 59, 0});
        pc::DosDate back;
        pc::DosTime time;
        sound::calendar_date_time(last_second, back, time);
        ASSERT_EQ(std::tuple(back.year, back.month, back.day, back.weekday),
                  std::tuple(date.year, date.month, date.day, pc::dos::weekday_of(y, mo, d)))
            << y << "-" << mo << "-" << d;
        ASSERT_EQ(std::tuple(time.hour, time.minute, time.second), std::tuple(23, 59, 59));
      }
}

}  // namespace
}  // namespace show_test
