// The emulated PC on its own: timing, VGA registers, interrupts, keyboard,
// DOS services and the voice driver stand-in, driven through the same
// operations the program uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "hosts/desktop/host_policy.h"
#include "hosts/keys/key_script.h"
#include "pc/audio/audio_out.h"
#include "pc/bios/keyboard.h"
#include "pc/host_view.h"
#include "pc/machine.h"
#include "pc/program_view.h"
#include "pc/voice/voice_driver_image.h"

#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

class PcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<test_support::ScratchDir>("kelvra_pc");
    dir_ = scratch_->path();
    config_.dir = dir_.string();
  }
  void TearDown() override {
    machine_.reset();
    pc::set_current_machine(nullptr);
    scratch_.reset();
  }
  // The hooks a host would attach: set them before boot().
  pc::Hooks hooks_;
  pc::Machine& boot() {
    machine_ = std::make_unique<pc::Machine>(config_, clock_, hooks_);
    pc::set_current_machine(machine_.get());
    return *machine_;
  }
  void write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  // The program's retrace wait, as it polls Input Status #1.
  static void wait_retrace() {
    if (!(pc::in(0x3DA) & 0x08))
      while (!(pc::in(0x3DA) & 0x08)) {
      }
    while (pc::in(0x3DA) & 0x08) {
    }
  }

  std::unique_ptr<test_support::ScratchDir> scratch_;
  fs::path dir_;
  pc::MachineConfig config_;
  pc::VirtualClock clock_;
  std::unique_ptr<pc::Machine> machine_;
};

TEST(Timeline, FrameAndRetraceLengths) {
  // 800 x 449 dots at 25.175 MHz: 14.268 ms frames, 70.086 per second.
  EXPECT_EQ(pc::frame_start_ns(1), 14'268'124);
  EXPECT_NEAR(1e9 / static_cast<double>(pc::frame_start_ns(70'086)) * 70'086, 70.086, 0.001);
  // The retrace bit is set for two lines: 63.6 us.
  const pc::Nanos len = pc::retrace_end_ns(0) - pc::retrace_start_ns(0);
  EXPECT_GE(len, 63'000);
  EXPECT_LE(len, 64'000);
  for (int64_t clocks : {0LL, 1LL, 149LL, 65536LL, 1'193'182LL * 3600})
    EXPECT_EQ(pc::ns_to_pit_clocks(pc::pit_clocks_to_ns(clocks)), clocks) << clocks;
}

TEST_F(PcTest, RetraceWaitEndsAtTheEndOfARetrace) {
  pc::Machine& m = boot();
  // Entered outside a retrace: returns at the end of the next one.
  wait_retrace();
  EXPECT_EQ(m.now(), pc::retrace_end_ns(0));
  // Called again at once: exactly one frame later.
  wait_retrace();
  EXPECT_EQ(m.now(), pc::retrace_end_ns(1));
  // Entered during a retrace: returns at the end of that one.
  m.idle_until(pc::retrace_start_ns(5) + 10'000);
  pc::out(0x80, 0);  // any operation between two waits
  wait_retrace();
  EXPECT_EQ(m.now(), pc::retrace_end_ns(5));
}

TEST_F(PcTest, FourHundredRetraceWaitsTakeFourHundredFrames) {
  pc::Machine& m = boot();
  wait_retrace();
  const pc::Nanos first = m.now();
  for (int i = 0; i < 384; ++i) {
    wait_retrace();
    pc::out(0x3C8, 0);  // something between the waits, as the fades write the DAC
  }
  EXPECT_EQ(m.now() - first, pc::retrace_end_ns(384) - pc::retrace_end_ns(0));
}

// A host whose thread always wakes 300 us late: longer than a retrace lasts.
class LateClock final : public pc::Clock {
 public:
  bool is_virtual() const override { return false; }
  pc::Nanos catch_up(pc::Nanos now) override { return now; }
  pc::Nanos idle_until(pc::Nanos now, pc::Nanos until) override {
    return until == pc::kNever ? now : std::max(now, until + 300'000);
  }
};

TEST_F(PcTest, RetraceWaitsKeepTheirPaceWhenTheHostWakesLate) {
  LateClock late;
  pc::Machine m(config_, late);
  pc::set_current_machine(&m);
  wait_retrace();
  const pc::Nanos first = m.now();
  for (int i = 0; i < 100; ++i) {
    wait_retrace();
    pc::out(0x3C8, 0);
  }
  // One frame per wait, never two: the late wake-ups do not add up.
  EXPECT_NEAR(static_cast<double>(m.now() - first), static_cast<double>(pc::frame_start_ns(100)), 1e6);
  pc::set_current_machine(nullptr);
}

TEST_F(PcTest, AnUnchangingPictureIsShownOnceWhileTheProgramWaitsForAKey) {
  int frames = 0;
  hooks_.frame = [&](const pc::DisplaySnapshot&) { ++frames; };
  hooks_.pause_frames = &desktop::pause_frames_while_waiting;
  pc::Machine& m = boot();
  pc::Regs r;
  r.ax = 0x0013;
  pc::int10(r);
  m.schedule_keys({{pc::kNanosPerSecond, {0x39, ' '}}, {2 * pc::kNanosPerSecond, {0x39, ' '}}});
  EXPECT_EQ(pc::dos_read_key(), ' ');
  EXPECT_EQ(frames, 1) << "one frame shows the picture; a second of waiting needs no more";
  pc::out(0x3C8, 0);  // the program acts: frames come again
  m.idle_until(m.now() + 100'000'000);
  EXPECT_GE(frames, 7);
  // Text mode keeps its frames: the cursor blinks.
  r.ax = 0x0003;
  pc::int10(r);
  frames = 0;
  pc::dos_read_key();
  EXPECT_GE(frames, 60);
}

TEST_F(PcTest, DacKeepsSixBitsAndIndicesRunOn) {
  boot();
  pc::out(0x3C8, 0);
  for (int i = 0; i < 192 + 96; ++i) pc::out(0x3C9, static_cast<uint8_t>(i));
  pc::out(0x3C8, 255);
  for (uint8_t v : {0x40, 0x41, 0xFF}) pc::out(0x3C9, v);  // colour 255, then the index wraps to 0
  pc::out(0x3C7, 94);
  EXPECT_EQ(pc::in(0x3C9), (94 * 3) & 0x3F);
  EXPECT_EQ(pc::in(0x3C9), (94 * 3 + 1) & 0x3F);
  EXPECT_EQ(pc::in(0x3C9), (94 * 3 + 2) & 0x3F);
  EXPECT_EQ(pc::in(0x3C9), (95 * 3) & 0x3F);  // the read index ran on to colour 95
  pc::out(0x3C7, 255);
  EXPECT_EQ(pc::in(0x3C9), 0x00);  // 40h keeps only its low 6 bits
  EXPECT_EQ(pc::in(0x3C9), 0x01);
  EXPECT_EQ(pc::in(0x3C9), 0x3F);
}

TEST_F(PcTest, CrtcProtectionAfterModeSet) {
  pc::Machine& m = boot();
  pc::Regs r;
  r.ax = 0x0013;
  pc::int10(r);
  ASSERT_EQ(m.vga.mode, 0x13);
  const uint8_t before7 = m.vga.crtc[7];
  struct Case {
    uint8_t index, value;
    bool takes;
  } cases[] = {{0x00, 0x12, false}, {0x06, 0x34, false}, {0x09, 0x40, true}, {0x0C, 0x12, true},
               {0x13, 0x50, true},  {0x18, 0x7F, true}};
  for (const auto& c : cases) {
    const uint8_t old = m.vga.crtc[c.index];
    pc::out(0x3D4, c.index);
    pc::out(0x3D5, c.value);
    EXPECT_EQ(m.vga.crtc[c.index], c.takes ? c.value : old) << "register " << int(c.index);
  }
  // Register 07h: only bit 4 (line compare bit 8) gets through.
  pc::out(0x3D4, 0x07);
  pc::out(0x3D5, 0x11);
  EXPECT_EQ(m.vga.crtc[7], (before7 & ~0x10) | 0x10);
  // With 11h bit 7 cleared everything is writable.
  pc::out(0x3D4, 0x11);
  pc::out(0x3D5, 0x0E);
  pc::out(0x3D4, 0x00);
  pc::out(0x3D5, 0x12);
  EXPECT_EQ(m.vga.crtc[0], 0x12);
}

TEST_F(PcTest, ModeSetsAndTheModeByte) {
  config_.vga_present = false;
  pc::Machine& m = boot();
  EXPECT_EQ(pc::peek({0x40, 0x49}), 0x03);
  pc::Regs r;
  r.ax = 0x0013;
  pc::int10(r);
  EXPECT_EQ(pc::peek({0x40, 0x49}), 0x03) << "a PC without VGA keeps the text mode";
  m.vga.present = true;
  pc::int10(r);
  EXPECT_EQ(pc::peek({0x40, 0x49}), 0x13);
  EXPECT_EQ(m.vga.seq[1], 0x01);
  r.ax = 0x0003;
  pc::int10(r);
  EXPECT_EQ(pc::peek({0x40, 0x49}), 0x03);
  EXPECT_EQ(m.vga.dac[7 * 3], 42) << "text palette: colour 7 is light grey";
}

// The tones the speaker is asked for, in order.
struct ToneLog final : pc::audio::AudioOut {
  std::vector<uint32_t> hz;
  void speaker_tone(pc::Nanos, uint32_t tone_hz) override { hz.push_back(tone_hz); }
};

// PIT channel 2 drives the speaker: its rate is heard while both bits of
// port 61h are set, and a new count changes the tone as it is written.
TEST_F(PcTest, TheSpeakerSoundsChannelTwoWhileItsGateIsOpen) {
  ToneLog log;
  hooks_.audio = &log;
  boot();
  struct Step {
    const char* what;
    uint16_t port;
    uint8_t value;
    std::vector<uint32_t> heard;
  } steps[] = {
      {"channel 2, low then high byte, mode 3", 0x43, 0xB6, {}},
      {"count 1193, low byte", 0x42, 0xA9, {}},
      {"high byte: the count is whole, the gate still shut", 0x42, 0x04, {0}},
      {"gate and speaker on", 0x61, 0x03, {1000}},
      {"count 2386, low byte", 0x42, 0x52, {}},
      {"high byte: the new rate at once", 0x42, 0x09, {500}},
      {"the speaker bit alone", 0x61, 0x02, {0}},
  };
  for (const Step& s : steps) {
    log.hz.clear();
    pc::out(s.port, s.value);
    EXPECT_EQ(log.hz, s.heard) << s.what;
  }
}

void read_keys_forever() {
  for (;;) pc::dos_read_key();
}
void nothing_to_do() {}
constexpr pc::Program kKeyReader{&nothing_to_do, &read_keys_forever, &nothing_to_do};

// A stop from outside comes back as what it was: a break typed on the
// emulated keyboard, or a host's stop with the host's own code, whichever
// came first, at the moment it came.
TEST_F(PcTest, AStopComesBackAsABreakOrWithTheHostsCode) {
  constexpr pc::HostCode kClosed{7}, kRanOut{9};
  constexpr pc::Nanos kSecond = pc::kNanosPerSecond;
  const pc::KeyStroke host_stop{0, 0, pc::KeyStroke::HostStop, kClosed};
  const pc::KeyStroke ctrl_c{0x2E, 0x03, pc::KeyStroke::CtrlC};
  const pc::KeyStroke ctrl_break{0x46, 0x00, pc::KeyStroke::CtrlBreak};
  struct Row {
    const char* name;
    std::vector<pc::ScriptedKey> keys;
    pc::Nanos script_end;
    pc::Nanos host_asks_at;  // -1: the host's timer asks for nothing
    pc::StopReason stopped;
    pc::Nanos stopped_at;
  } rows[] = {
      {"a host's stop on the keys' way", {{kSecond, host_stop}}, 0, -1, pc::StopReason::by_host(kClosed), kSecond},
      {"Ctrl-C", {{kSecond, ctrl_c}}, 0, -1, pc::StopReason::keyboard_break(), kSecond},
      {"Ctrl-Break, then a host's stop: the first is kept",
       {{kSecond, ctrl_break}, {kSecond, host_stop}}, 0, -1, pc::StopReason::keyboard_break(), kSecond},
      {"a host asks from its own timer", {}, 5 * kSecond, 2 * kSecond, pc::StopReason::by_host(kClosed), 2 * kSecond},
      {"no key can come after the script's end", {{kSecond, {0x1E, 'a'}}}, 3 * kSecond, -1,
       pc::StopReason::by_host(kRanOut), 3 * kSecond},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pc::Pc pc(config_, clock_);
    pc.schedule_keys(row.keys, row.script_end, kRanOut);
    if (row.host_asks_at >= 0) pc.call_at(row.host_asks_at, [&pc](pc::Nanos) { pc.request_stop(kClosed); });
    const pc::RunOutcome outcome = pc.run(kKeyReader);
    ASSERT_TRUE(outcome.stopped.has_value());
    EXPECT_EQ(static_cast<int>(outcome.stopped->kind), static_cast<int>(row.stopped.kind));
    EXPECT_EQ(static_cast<int>(outcome.stopped->host), static_cast<int>(row.stopped.host));
    EXPECT_EQ(outcome.stopped_at, row.stopped_at);
    EXPECT_EQ(outcome.status, 0);
  }
}

TEST_F(PcTest, UnclaimedPortsFloatHigh) {
  boot();
  // Beside a device's ports (the sound card's at 22xh), where no device has
  // any port, and at both ends of the port space.
  for (const uint16_t port : {0x2F8, 0x0480, 0x0000, 0xFFFF}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(pc::in(port), 0xFF);
    pc::out(port, 0x12);  // ignored
    EXPECT_EQ(pc::in(port), 0xFF);
  }
  EXPECT_NE(pc::in(0x3DA), 0xFF) << "a claimed port still answers";
}

int g_ticks_seen = 0;
std::vector<pc::Nanos> g_tick_times;
void counting_handler() {
  ++g_ticks_seen;
  g_tick_times.push_back(pc::machine().op_time());
  pc::out(0x20, 0x20);
}
void handler_without_eoi() { ++g_ticks_seen; }

TEST_F(PcTest, TimerInterruptAtTheProgrammedRate) {
  pc::Machine& m = boot();
  g_ticks_seen = 0;
  g_tick_times.clear();
  pc::disable_interrupts();
  pc::dos_set_vector(0x08, pc::native_handler(&counting_handler));
  pc::out(0x40, 0x95);  // 149: 8007.93 per second
  pc::out(0x40, 0x00);
  pc::enable_interrupts();
  // The new count takes effect when the running 65,536 count ends.
  m.idle_until(pc::pit_clocks_to_ns(65536 + 149 * 8000));
  ASSERT_EQ(g_ticks_seen, 8001);
  EXPECT_EQ(g_tick_times[0], pc::pit_clocks_to_ns(65536));
  EXPECT_EQ(g_tick_times[1], pc::pit_clocks_to_ns(65536 + 149));
  EXPECT_EQ(g_tick_times.back(), pc::pit_clocks_to_ns(65536 + 149 * 8000));
}

// The rate the timer really runs at: its input clock of 1,193,182 Hz over the
// divisor, 0 meaning 65,536. The times are worked out here from those two
// numbers, (65,536 + divisor x ticks) x 10^9 / 1,193,182 rounded up, not by the
// PC's own conversion, so a wrong input clock or count shows.
TEST_F(PcTest, TheTimerRunsAtItsInputClockOverTheDivisor) {
  struct Row {
    const char* name;
    uint8_t low, high;
    size_t ticks;           // about one second's worth at that rate
    pc::Nanos last_tick_ns;  // when the last of them comes
  };
  const Row rows[] = {
      {"149: 8007.93 per second, the D/A path", 0x95, 0x00, 8007, 1'054'808'906},
      {"11931: 100.007 per second, the Sound Blaster path", 0x9B, 0x2E, 100, 1'054'856'678},
      {"65535: what the show leaves behind", 0xFF, 0xFF, 18, 1'043'567'537},
      {"0: 65536, the BIOS's 18.2 per second", 0x00, 0x00, 18, 1'043'582'622},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    pc::Machine& m = boot();
    g_tick_times.clear();
    pc::disable_interrupts();
    pc::dos_set_vector(0x08, pc::native_handler(&counting_handler));
    pc::out(0x40, row.low);
    pc::out(0x40, row.high);
    pc::enable_interrupts();
    m.idle_until(row.last_tick_ns);
    // The first at the end of the BIOS's running count of 65,536.
    ASSERT_EQ(g_tick_times.size(), row.ticks + 1);
    EXPECT_EQ(g_tick_times.front(), 54'925'402);
    EXPECT_EQ(g_tick_times.back(), row.last_tick_ns);
  }
}

TEST_F(PcTest, InterruptsWaitForEndOfInterruptAndSti) {
  pc::Machine& m = boot();
  g_ticks_seen = 0;
  pc::dos_set_vector(0x08, pc::native_handler(&handler_without_eoi));
  m.idle_until(pc::pit_clocks_to_ns(65536 * 5));
  EXPECT_EQ(g_ticks_seen, 1) << "without an end of interrupt IRQ 0 stays in service";
  pc::dos_set_vector(0x08, pc::native_handler(&counting_handler));
  pc::out(0x20, 0x20);  // the held request comes through at once
  EXPECT_EQ(g_ticks_seen, 2);
  pc::disable_interrupts();
  m.idle_until(pc::pit_clocks_to_ns(65536 * 8));
  EXPECT_EQ(g_ticks_seen, 2);
  pc::enable_interrupts();
  EXPECT_EQ(g_ticks_seen, 3);
}

TEST_F(PcTest, BiosClockStandsStillWhileItsHandlerIsReplaced) {
  pc::Machine& m = boot();
  const pc::DosTime start = pc::dos_get_time();
  m.idle_until(10 * pc::kNanosPerSecond);
  const pc::DosTime later = pc::dos_get_time();
  EXPECT_EQ((later.second + 60 - start.second) % 60, 10);
  pc::dos_set_vector(0x08, pc::native_handler(&counting_handler));
  m.idle_until(20 * pc::kNanosPerSecond);
  EXPECT_EQ(pc::dos_get_time().second, later.second);
}

TEST_F(PcTest, SetTimeIsTheInverseOfGetTime) {
  boot();
  for (int s = 0; s < 86400; s += 997) {
    pc::DosTime t{static_cast<uint8_t>(s / 3600), static_cast<uint8_t>(s / 60 % 60), static_cast<uint8_t>(s % 60), 0};
    ASSERT_TRUE(pc::dos_set_time(t));
    const pc::DosTime back = pc::dos_get_time();
    ASSERT_EQ(back.hour * 3600 + back.minute * 60 + back.second, s);
  }
  EXPECT_FALSE(pc::dos_set_time({24, 0, 0, 0}));
  EXPECT_FALSE(pc::dos_set_date({2023, 2, 29}));
}

// Every date DOS holds, 1980 to 2107, is set and read back unchanged; a
// year either side is refused.
TEST_F(PcTest, SetDateIsTheInverseOfGetDate) {
  boot();
  for (int y = pc::dos::kFirstYear; y <= pc::dos::kLastYear; ++y)
    for (int mo = 1; mo <= 12; ++mo)
      for (int d = 1; d <= pc::dos::days_in_month(y, mo); ++d) {
        ASSERT_TRUE(pc::dos_set_date({static_cast<uint16_t>(y), static_cast<uint8_t>(mo), static_cast<uint8_t>(d)}))
            << y << "-" << mo << "-" << d;
        const pc::DosDate back = pc::dos_get_date();
        ASSERT_EQ(back.year * 10000 + back.month * 100 + back.day, y * 10000 + mo * 100 + d);
      }
  EXPECT_FALSE(pc::dos_set_date({1979, 12, 31}));
  EXPECT_FALSE(pc::dos_set_date({2108, 1, 1}));
}

TEST_F(PcTest, MidnightMovesTheDateOn) {
  config_.start_date = {2024, 2, 28};
  config_.start_time = {23, 59, 59, 0};
  pc::Machine& m = boot();
  m.idle_until(2 * pc::kNanosPerSecond);
  const pc::DosDate d = pc::dos_get_date();
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);
  EXPECT_EQ(pc::dos_get_time().hour, 0);
}

TEST_F(PcTest, KeyboardBufferAndExtendedKeys) {
  pc::Machine& m = boot();
  int accepted = 0;
  for (int i = 0; i < 20; ++i) accepted += pc::bios::store_key(m.memory, {0x1E, 'a'}) == pc::bios::Typed::Stored;
  EXPECT_EQ(accepted, 15) << "the BIOS buffer holds 15 keys; more are dropped";
  while (pc::dos_key_waiting()) pc::dos_read_key();
  pc::bios::store_key(m.memory, {0x3B, 0});  // F1
  EXPECT_TRUE(pc::dos_key_waiting());
  EXPECT_EQ(pc::dos_read_key(), 0);
  EXPECT_TRUE(pc::dos_key_waiting()) << "the scan code is still to come";
  EXPECT_EQ(pc::dos_read_key(), 0x3B);
  EXPECT_FALSE(pc::dos_key_waiting());
}

TEST_F(PcTest, ScriptedKeysArriveAtTheirTimes) {
  pc::Machine& m = boot();
  std::vector<pc::ScriptedKey> keys;
  std::string error;
  ASSERT_TRUE(keys::parse_key_script("5 +2s x +500ms esc", keys, error)) << error;
  m.schedule_keys(keys);
  EXPECT_EQ(pc::dos_read_key(), '5');
  EXPECT_EQ(m.now(), 0);
  EXPECT_EQ(pc::dos_read_key(), 'x');
  EXPECT_EQ(m.now(), 2 * pc::kNanosPerSecond);
  EXPECT_EQ(pc::dos_read_key(), 27);
  EXPECT_EQ(m.now(), 2'500'000'000);
  EXPECT_THROW(pc::dos_read_key(), pc::StopRequest) << "no key can come any more";
}

TEST(KeyScript, TokensAndErrors) {
  struct Case {
    const char* script;
    bool ok;
    std::vector<std::pair<pc::Nanos, uint16_t>> keys;  // time, scan << 8 | ascii
  } cases[] = {
      {"1", true, {{0, 0x0231}}},
      {"esc enter space tab backspace", true, {{0, 0x011B}, {0, 0x1C0D}, {0, 0x3920}, {0, 0x0F09}, {0, 0x0E08}}},
      {"f1 +1.5 up +10ms A", true, {{0, 0x3B00}, {1'500'000'000, 0x4800}, {1'510'000'000, 0x1E41}}},
      {"+2f del f12", true, {{pc::frames_to_ns(2), 0x5300}, {pc::frames_to_ns(2), 0x8600}}},
      {"+0.1s ?", true, {{100'000'000, 0x353F}}},
      {"+250us +750000ns z", true, {{1'000'000, 0x2C7A}}},
      {"escape", false, {}},
      {"+x", false, {}},
      {"+1.5f a", false, {}},
      // Times are refused past the latest time a host names (a week), of
      // one delay or of the whole script, before they can overflow.
      {"+604800s a", true, {{keys::kLongestDelay, 0x1E61}}},
      {"+604800.000000001s a", false, {}},
      {"+604800000001us esc", false, {}},
      {"+1600000000s 5", false, {}},
      {"+99999999999999999999999ns a", false, {}},
      {"+302400s +302400s a +1ns", false, {}},
      {"+302400s +302400s a", true, {{keys::kLongestDelay, 0x1E61}}},
      {"+50000000f a", false, {}},
      // An editor's byte-order mark before the first key.
      {"\xEF\xBB\xBF" "5 +1s esc", true, {{0, 0x0635}, {pc::kNanosPerSecond, 0x011B}}},
      {"5 \xEF\xBB\xBF" "esc", false, {}},
  };
  for (const auto& c : cases) {
    std::vector<pc::ScriptedKey> keys;
    std::string error;
    ASSERT_EQ(keys::parse_key_script(c.script, keys, error), c.ok) << c.script;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    ASSERT_EQ(keys.size(), c.keys.size()) << c.script;
    for (size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].at, c.keys[i].first) << c.script << " key " << i;
      EXPECT_EQ((keys[i].key.scan << 8) | keys[i].key.ascii, c.keys[i].second) << c.script << " key " << i;
    }
  }
}

TEST_F(PcTest, FilesByNameWithoutRegardToCaseAndNeverOutside) {
  write_file("KELVRA.000", {1, 2, 3, 4, 5});
  boot();
  const int16_t h = pc::dos_open("kelvra.000");
  ASSERT_GE(h, 0);
  EXPECT_EQ(pc::dos_file_length(h), 5u);
  pc::dos_seek(h, 2);
  EXPECT_EQ(pc::dos_read(h, {0x2000, 0}, 10), 3);
  EXPECT_EQ(pc::peek({0x2000, 0}), 3);
  EXPECT_EQ(pc::peek({0x2000, 2}), 5);
  pc::dos_close(h);
  for (const char* bad : {"../kelvra.000", "/etc/passwd", "sub\\kelvra.000", "", ".", "..", "c:kelvra.000"})
    EXPECT_LT(pc::dos_open(bad), 0) << bad;
  EXPECT_LT(pc::dos_open("missing.doc"), 0);
}

TEST_F(PcTest, HeapBlocksStayBelowTheStatusWord) {
  config_.free_memory_kib = 64;
  boot();
  std::vector<pc::FarPtr> blocks;
  for (;;) {
    const pc::FarPtr p = pc::dos_alloc(16000);
    if (p.is_null()) break;
    blocks.push_back(p);
  }
  ASSERT_EQ(blocks.size(), 4u);  // 4 x 16,008 bytes fit in 64 KiB, a fifth does not
  for (const auto& b : blocks) {
    EXPECT_EQ(b.off, 8);
    EXPECT_LE(b.linear() + 16000, 0x90000u);
  }
  pc::dos_free(blocks[1]);
  const pc::FarPtr again = pc::dos_alloc(16000);
  EXPECT_EQ(again, blocks[1]) << "first fit takes the freed hole";
  EXPECT_TRUE(pc::dos_alloc(0x10000).is_null()) << "a block is at most 65,535 bytes";
}

TEST_F(PcTest, VoiceDriverHoldsTheStatusWordForTheDataItPlays) {
  pc::Machine& m = boot();
  const auto image = pc::voice::make_voice_driver_image();
  std::copy(image.begin(), image.end(), pc::host_bytes({0x3000, 0}, image.size()));
  auto call = [](uint16_t bx, uint16_t es = 0, uint16_t di = 0) {
    pc::Regs r;
    r.bx = bx;
    r.es = es;
    r.di = di;
    pc::far_call({0x3000, 0}, r);
    return r.ax;
  };
  EXPECT_EQ(call(3), 0);
  call(5, 0x9000, 0xFFFE);
  EXPECT_EQ(pc::peekw({0x9000, 0xFFFE}), 0);
  // 1000 samples at time constant 131 (8 kHz): 125 ms; then a 500-sample silence at the same rate.
  std::vector<uint8_t> chain = {1, 0xEA, 0x03, 0x00, 131, 0};
  chain.resize(6 + 1000, 0x80);
  for (uint8_t b : {3, 3, 0, 0, 0xF3, 0x01, 131, 0}) chain.push_back(b);
  std::copy(chain.begin(), chain.end(), pc::host_bytes({0x4000, 0}, chain.size()));
  const pc::Nanos start = m.now();
  call(6, 0x4000, 0);
  EXPECT_EQ(pc::peekw({0x9000, 0xFFFE}), 0xFFFF);
  const pc::Nanos length = (1000 + 500) * 125'000LL;
  m.idle_until(start + length - 1);
  EXPECT_EQ(pc::peekw({0x9000, 0xFFFE}), 0xFFFF);
  m.idle_until(start + length);
  EXPECT_EQ(pc::peekw({0x9000, 0xFFFE}), 0);
  // Stop ends an output at once; function 9 ends the driver.
  call(6, 0x4000, 0);
  call(8);
  EXPECT_EQ(pc::peekw({0x9000, 0xFFFE}), 0);
  call(9);
  EXPECT_NE(call(6, 0x4000, 0), 0xFFFF);
  EXPECT_EQ(pc::peekw({0x9000, 0xFFFE}), 0) << "an ended driver plays nothing";
}

TEST_F(PcTest, VoiceDriverFindsNoCardWhenThereIsNone) {
  config_.sound_card_present = false;
  boot();
  const auto image = pc::voice::make_voice_driver_image();
  std::copy(image.begin(), image.end(), pc::host_bytes({0x3000, 0}, image.size()));
  pc::Regs r;
  r.bx = 3;
  pc::far_call({0x3000, 0}, r);
  EXPECT_NE(r.ax, 0);
}

TEST_F(PcTest, AnyDriverImageIsAnsweredByThePcsOwnDriver) {
  int notes = 0;
  hooks_.notice = [&](const std::string&) { ++notes; };
  boot();
  // Bytes that are not our stand-in: never run, the PC's driver answers.
  for (int i = 0; i < 16; ++i) pc::poke({0x3000, static_cast<uint16_t>(i)}, 0x90);
  pc::Regs r;
  r.bx = 3;
  pc::far_call({0x3000, 0}, r);
  EXPECT_EQ(r.ax, 0) << "the card answers";
  r.bx = 0;
  pc::far_call({0x3000, 0}, r);
  EXPECT_EQ(r.ax, pc::voice::VoiceDriver::kVersion);
  EXPECT_EQ(notes, 1) << "said once";
  EXPECT_EQ(pc::peek({0x3000, 0}), 0x90);
}

}  // namespace
