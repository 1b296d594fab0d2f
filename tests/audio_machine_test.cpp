// The sound output driven by the emulated PC: port writes on the main line
// and from the timer interrupt, and the voice driver's output, all placed at
// the timeline times the machine gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "format/voice_blocks.h"
#include "pc/audio/mixer.h"
#include "pc/machine.h"
#include "format/voice_blocks.h"
#include "pc/program_view.h"

namespace {

using pc::Nanos;
using pc::audio::Mixer;

struct VectorSink : pc::audio::FrameSink {
  std::vector<int16_t> data;
  void frames(const int16_t* d, size_t n) override { data.insert(data.end(), d, d + n); }
};

class AudioMachine : public ::testing::Test {
 protected:
  void boot(pc::audio::MixerConfig config) {
    mixer_ = std::make_unique<Mixer>(sink_, config);
    pc::Hooks hooks;
    hooks.audio = mixer_.get();
    machine_ = std::make_unique<pc::Machine>(pc::MachineConfig{}, clock_, hooks);
    pc::set_current_machine(machine_.get());
  }
  void TearDown() override {
    machine_.reset();
    pc::set_current_machine(nullptr);
  }
  pc::Machine& m() { return *machine_; }
  const std::vector<int16_t>& frames() const { return sink_.data; }

  // With the DC blocker off: the size and centre of the step found within 24
  // frames of `t` (the centroid of the per-frame differences, which for a
  // symmetric band-limited step sits half a frame after the step).
  struct Step {
    double size;
    double position;
  };
  Step step_near(Nanos t) const {
    const double expect = static_cast<double>(t) * 48000 / 1e9;
    double sum = 0, moment = 0;
    for (auto n = static_cast<size_t>(expect) - 24; n < static_cast<size_t>(expect) + 24; ++n) {
      const double d = frames()[n] - frames()[n - 1];
      sum += d;
      moment += d * static_cast<double>(n);
    }
    return {sum, sum == 0 ? 0 : moment / sum - 0.5};
  }
  static double frame_of(Nanos t) { return static_cast<double>(t) * 48000 / 1e9; }
  double level_at(Nanos t) const { return frames()[static_cast<size_t>(frame_of(t))]; }

  pc::VirtualClock clock_;
  VectorSink sink_;
  std::unique_ptr<Mixer> mixer_;
  std::unique_ptr<pc::Machine> machine_;
};

TEST_F(AudioMachine, APrinterDacHoldsTheOldByteUpToAWriteAndTheNewOneAfter) {
  boot({.dc_cutoff_hz = 0});
  const Nanos writes[] = {1'234'567, 3'000'001, 5'555'555};
  const uint8_t values[] = {0x10, 0xF0, 0x80};
  for (int i = 0; i < 3; ++i) {
    m().idle_until(writes[i]);
    pc::out(0x378, values[i]);
  }
  m().idle_until(8'000'000);
  mixer_->finish(8'000'000);
  const double g = Mixer::gain();
  // The level in the middle of each stretch is the byte written at its start.
  EXPECT_EQ(level_at(600'000), 0);
  EXPECT_NEAR(level_at(2'000'000), (0x10 - 128) * g, 1);
  EXPECT_NEAR(level_at(4'200'000), (0xF0 - 128) * g, 1);
  EXPECT_NEAR(level_at(7'000'000), 0, 1);
  // Each change happens at its write's time, to a hundredth of a frame.
  uint8_t before = 0x80;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Step s = step_near(writes[i]);
    EXPECT_NEAR(s.size, (values[i] - before) * g, 1);
    EXPECT_NEAR(s.position, frame_of(writes[i]), 0.01);
    before = values[i];
  }
}

// The D/A path's timer service in miniature: one byte of the pattern to 278h
// at every tick of the PIT at divisor 149.
const uint8_t kSquare[] = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
int g_tick = 0;
void dac_isr() {
  pc::out(0x278, kSquare[g_tick++ % 8]);
  pc::out(0x20, 0x20);
}

TEST_F(AudioMachine, TheDacPathPlaysAtThePitsRate) {
  boot({});
  g_tick = 0;
  m().cpu.set_vector(0x08, m().cpu.native_address(&dac_isr));
  pc::out(0x40, 149);
  pc::out(0x40, 0);
  pc::out(0x43, 0);
  m().idle_until(3'000'000'000);
  mixer_->finish(3'000'000'000);
  // Rising zero crossings from 0.5 s on, interpolated.
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 24000; i < frames().size(); ++i)
    if (frames()[i - 1] < 0 && frames()[i] >= 0) {
      const double at = static_cast<double>(i - 1) + frames()[i - 1] / static_cast<double>(frames()[i - 1] - frames()[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  const double hz = (crossings - 1) * 48000.0 / (last - first);
  const double expected = 1193182.0 / 149 / 8;  // 1000.99 Hz
  EXPECT_NEAR(hz, expected, expected * 1e-4);
  EXPECT_EQ(mixer_->clipped_frames(), 0);
}

// A voice data chain: sound at one rate, packed sound (heard as silence), a
// silence block, sound at another rate, the terminator.
std::vector<uint8_t> voice_chain() {
  std::vector<uint8_t> c;
  auto block = [&](uint8_t type, std::vector<uint8_t> body) {
    c.push_back(type);
    c.push_back(static_cast<uint8_t>(body.size()));
    c.push_back(static_cast<uint8_t>(body.size() >> 8));
    c.push_back(static_cast<uint8_t>(body.size() >> 16));
    c.insert(c.end(), body.begin(), body.end());
  };
  auto sound = [&](uint8_t tc, uint8_t pack, size_t n, uint8_t value) {
    std::vector<uint8_t> body{tc, pack};
    body.insert(body.end(), n, value);
    block(format::kSoundData, body);
  };
  sound(0xA5, 0, 300, 0xFF);      // 91 us per frame
  sound(0xA5, 1, 200, 0x11);      // 4-bit packed: silence for its length
  block(format::kSilence, {99, 0, 0x9C});  // 100 frames of 100 us
  sound(0x83, 0, 150, 0x20);      // 125 us per frame
  c.push_back(format::kTerminator);
  return c;
}

TEST_F(AudioMachine, VoiceOutputFollowsTheDriversTiming) {
  struct Row {
    const char* name;
    Nanos pause_at;   // after the start; 0: no pause
    Nanos pause_for;
  };
  const Row rows[] = {{"straight through", 0, 0}, {"paused in the last block", 80'000'000, 7'777'777}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sink_.data.clear();
    boot({.dc_cutoff_hz = 0});
    constexpr pc::FarPtr kChain{0x5000, 0}, kStatus{0x9000, 0xFFFE};
    const std::vector<uint8_t> chain = voice_chain();
    std::copy(chain.begin(), chain.end(), m().memory.at(kChain.linear(), static_cast<uint32_t>(chain.size())));
    auto driver = [&](uint16_t fn, pc::FarPtr p = {}, uint16_t ax = 0) {
      pc::Regs r;
      r.bx = fn;
      r.es = p.seg;
      r.di = p.off;
      r.ax = ax;
      m().voice_driver.call(m(), r);
      return r.ax;
    };
    ASSERT_EQ(driver(3), 0);
    driver(5, kStatus);
    driver(4, {}, 1);
    const Nanos start = 10'000'000;
    m().idle_until(start);
    driver(6, kChain);
    ASSERT_EQ(m().memory.read_word(kStatus.linear()), 0xFFFF);
    if (row.pause_at) {
      m().idle_until(start + row.pause_at);
      driver(10);
      m().idle_until(start + row.pause_at + row.pause_for);
      driver(11);
    }
    const Nanos status_end = m().scheduler.when(m().voice_driver.timer_id);
    m().idle_until(status_end - 1);
    ASSERT_EQ(m().memory.read_word(kStatus.linear()), 0xFFFF);
    m().idle_until(status_end + 20'000'000);
    ASSERT_EQ(m().memory.read_word(kStatus.linear()), 0);
    mixer_->finish(m().now());

    // The segments' edges, from the walk the driver made.
    const format::VoiceWalk walk = format::walk_voice_chain(chain.data(), chain.size());
    ASSERT_EQ(walk.segments.size(), 4u);
    Nanos at = start;
    std::vector<Nanos> edges;
    for (const auto& s : walk.segments) {
      edges.push_back(at);
      at += static_cast<Nanos>(s.duration_ns());
    }
    edges.push_back(at + row.pause_for);
    if (row.pause_at) {
      edges.insert(edges.end() - 1, {start + row.pause_at, start + row.pause_at + row.pause_for});
    }
    EXPECT_EQ(edges.back(), status_end);
    const double g = Mixer::gain();
    struct Edge {
      Nanos t;
      double size;
    };
    std::vector<Edge> expected = {{edges[0], 127 * g},           // FFh
                                  {edges[1], -127 * g},          // packed: silence
                                  {edges[3], (0x20 - 128) * g},  // after the silence block
                                  {edges.back(), (128 - 0x20) * g}};
    if (row.pause_at) {
      expected.insert(expected.end() - 1, {{edges[4], (128 - 0x20) * g}, {edges[5], (0x20 - 128) * g}});
    }
    for (const Edge& e : expected) {
      SCOPED_TRACE(e.t);
      const Step s = step_near(e.t);
      EXPECT_NEAR(s.size, e.size, 1);
      EXPECT_NEAR(s.position, frame_of(e.t), 0.01);
    }
    // Nothing sounds between the packed block and the last block, nor after.
    EXPECT_NEAR(level_at((edges[1] + edges[3]) / 2), 0, 1);
    EXPECT_NEAR(frames().back(), 0, 1);
  }
}

}  // namespace
