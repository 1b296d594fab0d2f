// The desktop's sound timing without a sound card: the clock's trim and
// lead, the controller that holds the ring at its target, and the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "pc/audio/audio_ring.h"
#include "hosts/sdl/audio_hold.h"
#include "hosts/sdl/paced_clock.h"

namespace {

using sdl::PaceMap;

constexpr int64_t kSecond = 1'000'000'000;

TEST(SdlPaceMap, HostTimeMapsAtTheTrimmedRateFromItsBase) {
  struct Row {
    const char* name;
    PaceMap map;
    pc::Nanos host, expected;
  };
  const Row kRows[] = {
      {"no trim: the host's time", {0, 0, 0}, 123'456'789, 123'456'789},
      {"fast by 0.5 %", {0, 0, 5000}, kSecond, kSecond + 5'000'000},
      {"slow by 0.5 %", {0, 0, -5000}, kSecond, kSecond - 5'000'000},
      {"from a base pair", {2 * kSecond, 7 * kSecond, 1000}, 3 * kSecond, 8 * kSecond + 1'000'000},
      {"a part of a microsecond rounds down", {0, 0, 1}, 999'999, 999'999},
      {"before the base stays at the base", {5000, 9000, 300}, 4000, 9000},
      // Ten hours: the products must not overflow 64 bits.
      {"ten hours, fast", {0, 0, 5000}, 36'000 * kSecond, 36'000 * kSecond + 180 * kSecond},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.map.timeline_at(r.host), r.expected);
  }
}

// A wait's deadline becomes the first host moment at which the timeline has
// reached it: not one nanosecond earlier (the wait would end short of it) nor
// later.
TEST(SdlPaceMap, AWaitsHostDeadlineIsTheFirstMomentTheTimelineReachesIt) {
  for (const int32_t trim : {0, 1, -1, 333, -4999, 5000, -5000}) {
    const PaceMap map{1'000'003, 50'000'017, trim};
    for (pc::Nanos t = map.timeline_base + 1; t < map.timeline_base + 3'000'000; t += 997) {
      const pc::Nanos h = map.host_at(t);
      ASSERT_GE(map.timeline_at(h), t) << "trim " << trim << " t " << t;
      ASSERT_LT(map.timeline_at(h - 1), t) << "trim " << trim << " t " << t;
    }
  }
}

// Changing the trim rebases the map: the timeline neither jumps nor goes
// back, and from there on runs at the new rate.
TEST(SdlPaceMap, ATrimChangeKeepsTimeContinuous) {
  PaceMap map;
  pc::Nanos host = 0;
  pc::Nanos last = 0;
  const int32_t trims[] = {5000, -5000, 17, 0, -321, 99'999, -99'999};
  for (const int32_t trim : trims) {
    host += 12'345'678;
    const pc::Nanos before = map.timeline_at(host);
    const PaceMap next = map.retrimmed(host, trim);
    EXPECT_EQ(next.timeline_at(host), before) << "trim " << trim;
    EXPECT_GE(before, last);
    EXPECT_EQ(next.trim_ppm, sdl::clamp_trim(trim));
    EXPECT_EQ(next.timeline_at(host + kSecond) - before, kSecond + int64_t{sdl::clamp_trim(trim)} * 1000);
    last = before;
    map = next;
  }
  EXPECT_EQ(sdl::clamp_trim(99'999), sdl::kMaxTrimPpm);
  EXPECT_EQ(sdl::clamp_trim(-99'999), -sdl::kMaxTrimPpm);
}

TEST(SdlPacedClock, AWaitWithinTheLeadEndsAtOnceOnItsDeadline) {
  struct Row {
    const char* name;
    pc::Nanos until, host_now, lead;
    bool at_once;
  };
  const Row kRows[] = {
      {"deadline passed", 900, 1000, 0, true},
      {"deadline now", 1000, 1000, 0, true},
      {"no lead: a deadline ahead sleeps", 1001, 1000, 0, false},
      {"within the lead", 2900, 1000, 2000, true},
      {"at the lead's edge", 3000, 1000, 2000, true},
      {"past the lead", 3001, 1000, 2000, false},
      {"waiting for input only", pc::kNever, 1000, 2000, false},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(sdl::due_within_lead(r.until, r.host_now, r.lead), r.at_once);
  }

  // The real clock: a lead of an hour makes every wait end at once, each on
  // its own deadline (so the retrace poll still sees every edge), in order.
  sdl::PacedClock clock(3600 * kSecond);
  pc::Nanos now = 0;
  for (int tick = 1; tick <= 8008; ++tick) {
    const pc::Nanos deadline = tick * pc::Nanos{124'876};
    now = clock.idle_until(now, deadline);
    ASSERT_EQ(now, deadline);
  }
  EXPECT_EQ(clock.sleeps(), 0);
}

TEST(SdlLatencyHold, TheTrimFollowsTheFillsDistanceFromTheTarget) {
  struct Row {
    const char* name;
    int64_t average, target;
    int32_t expected;
  };
  const Row kRows[] = {
      {"on target", 768, 768, 0},
      {"too full: slow the timeline", 818, 768, -50 * sdl::kTrimPpmPerFrame},
      {"too empty: speed it up", 718, 768, 50 * sdl::kTrimPpmPerFrame},
      {"far too full: the clamp", 768 + 10'000, 768, -sdl::kMaxTrimPpm},
      {"empty: the clamp", 0, 768, sdl::kMaxTrimPpm},
      {"a ring of a day's frames", int64_t{1} << 40, 768, -sdl::kMaxTrimPpm},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(sdl::trim_for_fill(r.average, r.target), r.expected);
  }
}

// The whole loop over ten minutes: the sound card takes a buffer every
// 10 ms of its own crystal, which runs off the host's clock by `drift_ppm`;
// the machine renders into the ring in bursts of one lead (2 ms), at the
// timeline's trimmed pace; the controller sets the trim after every pull.
struct LoopResult {
  int64_t underruns, dropped, lowest_fill, highest_late_fill;
  int64_t late_average;
  int32_t last_trim;
  int64_t skipped;
};

LoopResult run_loop(int32_t drift_ppm, int seconds) {
  pc::audio::AudioRing ring(sdl::kAudioRate / 5);
  sdl::LatencyHold hold(sdl::kRingTargetFrames);
  PaceMap map;
  const auto frames_at = [](pc::Nanos t) { return t * 6 / 125'000; };  // 48 kHz
  std::vector<int16_t> silence(48'000, 0), out(sdl::kDeviceFrames);
  int64_t produced = 0;
  const auto produce_to = [&](pc::Nanos host) {
    const int64_t burst = 96;  // one lead's worth of frames
    const int64_t due = frames_at(map.timeline_at(host)) / burst * burst;
    while (produced < due) {
      const int64_t n = std::min<int64_t>(due - produced, static_cast<int64_t>(silence.size()));
      ring.frames(silence.data(), static_cast<size_t>(n));
      produced += n;
    }
  };
  // The card starts once the ring holds the start frames.
  const pc::Nanos start = map.host_at(sdl::kStartFrames * pc::Nanos{125'000} / 6);
  produce_to(start);
  const int64_t pulls = int64_t{seconds} * 100;
  LoopResult r{0, 0, 1 << 30, 0, 0, 0, 0};
  int64_t late_sum = 0, late_count = 0;
  for (int64_t k = 0; k < pulls; ++k) {
    const pc::Nanos host = start + k * 10'000'000 * 1'000'000 / (1'000'000 + drift_ppm);
    produce_to(host);
    ring.pull(out.data(), out.size());
    const int64_t fill = static_cast<int64_t>(ring.queued());
    const sdl::LatencyHold::Step step = hold.after_pull(fill);
    r.last_trim = step.trim_ppm;
    r.skipped += step.skip;
    for (int64_t left = step.skip; left > 0; left -= static_cast<int64_t>(out.size()))
      ring.pull(out.data(), std::min(out.size(), static_cast<size_t>(left)));
    map = map.retrimmed(host, r.last_trim);
    r.lowest_fill = std::min(r.lowest_fill, fill);
    if (k >= pulls - 6000) {  // the last minute
      late_sum += fill;
      ++late_count;
      r.highest_late_fill = std::max(r.highest_late_fill, fill);
    }
  }
  r.underruns = ring.underrun_frames();
  r.dropped = ring.dropped_frames();
  r.late_average = late_sum / late_count;
  return r;
}

TEST(SdlLatencyHold, TheRingStaysAtItsTargetWhateverTheCardsDrift) {
  for (const int32_t drift : {0, 100, -100, 300, -300, 2000, -2000}) {
    SCOPED_TRACE(drift);
    const LoopResult r = run_loop(drift, 600);
    EXPECT_EQ(r.underruns, 0);
    EXPECT_EQ(r.dropped, 0);
    EXPECT_EQ(r.skipped, 0);
    // No drift and no growing latency: the last minute sits on the target.
    EXPECT_LE(std::abs(r.late_average - sdl::kRingTargetFrames), 2 * 96 + 20);
    EXPECT_LT(r.highest_late_fill, sdl::kRingTargetFrames + sdl::kDeviceFrames);
    // The trim made up for the drift (100 ppm off: 100 ppm of trim).
    EXPECT_LE(std::abs(r.last_trim - drift), 1000) << r.last_trim;
  }
  // A card further off than the clamp cannot be held; the trim pushes the
  // right way as far as it may. A slow one (SDL's disk driver) has the
  // excess skipped, so the latency stays bounded all the same.
  EXPECT_EQ(run_loop(20'000, 20).last_trim, sdl::kMaxTrimPpm);
  const LoopResult slow = run_loop(-20'000, 600);
  EXPECT_LT(slow.last_trim, 0);
  EXPECT_GT(slow.skipped, 0);
  EXPECT_EQ(slow.dropped, 0);
  EXPECT_LT(slow.highest_late_fill, sdl::kRingTargetFrames + sdl::kSkipAboveFrames + sdl::kDeviceFrames);
}

TEST(SdlLatencyHold, OnlyAnAverageWellAboveTheTargetSkipsDownToIt) {
  struct Row {
    const char* name;
    int64_t average, queued, expected;
  };
  const Row kRows[] = {
      {"on target", 768, 800, 0},
      {"just inside the margin", 768 + sdl::kSkipAboveFrames, 1500, 0},
      {"past the margin: back to the target", 768 + sdl::kSkipAboveFrames + 1, 1500, 1500 - 768},
      {"a high average but a ring already low", 2000, 700, 0},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(sdl::frames_to_skip(r.average, r.queued, 768), r.expected);
  }
}

TEST(SdlStartGate, TheCardStartsOnceTheRingHoldsTheStartFramesNotBefore) {
  pc::audio::AudioRing ring(sdl::kAudioRate / 5);
  int starts = 0;
  size_t queued_at_start = 0;
  sdl::StartGate gate(ring, sdl::kStartFrames, [&] {
    ++starts;
    queued_at_start = ring.queued();
  });
  std::vector<int16_t> frames(100);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(i + 1);
  size_t given = 0;
  while (given + frames.size() < sdl::kStartFrames) {
    gate.frames(frames.data(), frames.size());
    given += frames.size();
  }
  EXPECT_EQ(starts, 0);
  EXPECT_FALSE(gate.started());
  gate.frames(frames.data(), frames.size());  // crosses the start
  gate.frames(frames.data(), frames.size());
  EXPECT_EQ(starts, 1);
  EXPECT_GE(queued_at_start, static_cast<size_t>(sdl::kStartFrames));
  // The first frames the card takes are the PC's own first frames.
  std::vector<int16_t> out(3);
  ring.pull(out.data(), out.size());
  EXPECT_EQ(out, (std::vector<int16_t>{1, 2, 3}));
}

}  // namespace
