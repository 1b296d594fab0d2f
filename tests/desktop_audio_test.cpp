// The desktop's sound timing without a sound card: the clock's trim and
// lead, the controller that holds the ring at its target, the start, and
// the ring itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "hosts/desktop/audio_hold.h"
#include "hosts/desktop/audio_ring.h"
#include "hosts/desktop/paced_clock.h"
#include "hosts/desktop/pacing.h"

namespace {

using desktop::PaceMap;

constexpr int64_t kSecond = 1'000'000'000;

TEST(DesktopPaceMap, HostTimeMapsAtTheTrimmedRateFromItsBase) {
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
TEST(DesktopPaceMap, AWaitsHostDeadlineIsTheFirstMomentTheTimelineReachesIt) {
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
TEST(DesktopPaceMap, ATrimChangeKeepsTimeContinuous) {
  PaceMap map;
  pc::Nanos host = 0;
  pc::Nanos last = 0;
  const int32_t trims[] = {5000, -5000, 17, 0, -321, 999'999, -999'999};
  for (const int32_t trim : trims) {
    host += 12'345'678;
    const pc::Nanos before = map.timeline_at(host);
    const PaceMap next = map.retrimmed(host, trim);
    EXPECT_EQ(next.timeline_at(host), before) << "trim " << trim;
    EXPECT_GE(before, last);
    EXPECT_EQ(next.trim_ppm, desktop::clamp_trim(trim));
    EXPECT_EQ(next.timeline_at(host + kSecond) - before, kSecond + int64_t{desktop::clamp_trim(trim)} * 1000);
    last = before;
    map = next;
  }
  EXPECT_EQ(desktop::clamp_trim(999'999), desktop::kMaxTrimPpm);
  EXPECT_EQ(desktop::clamp_trim(-999'999), -desktop::kMaxTrimPpm);
}

TEST(DesktopPacedClock, AWaitWithinTheLeadEndsAtOnceOnItsDeadline) {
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
    EXPECT_EQ(desktop::due_within_lead(r.until, r.host_now, r.lead), r.at_once);
  }

  // The real clock: a lead of an hour makes every wait end at once, each on
  // its own deadline (so the retrace poll still sees every edge), in order.
  desktop::PacedClock clock(3600 * kSecond);
  pc::Nanos now = 0;
  for (int tick = 1; tick <= 8008; ++tick) {
    const pc::Nanos deadline = tick * pc::Nanos{124'876};
    now = clock.idle_until(now, deadline);
    ASSERT_EQ(now, deadline);
  }
  EXPECT_EQ(clock.sleeps(), 0);
}

// While a sound card plays, no wait sleeps past the longest sleep, so the
// mixer renders even while the program waits for a key with nothing due.
TEST(DesktopPacedClock, ALongestSleepBoundsEveryWait) {
  struct Row {
    const char* name;
    pc::Nanos until, host_now, longest, expected;
  };
  const Row kRows[] = {
      {"no limit", 5'000'000'000, 1000, 0, 5'000'000'000},
      {"no limit, waiting for input", pc::kNever, 1000, 0, pc::kNever},
      {"a deadline within the limit", 9'000'000, 1000, 10'000'000, 9'000'000},
      {"at the limit", 10'001'000, 1000, 10'000'000, 10'001'000},
      {"past the limit", 60'000'000, 1000, 10'000'000, 10'001'000},
      {"waiting for input: the limit", pc::kNever, 1000, 10'000'000, 10'001'000},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    const pc::Nanos deadline = desktop::sleep_deadline(r.until, r.host_now, r.longest);
    EXPECT_EQ(deadline, r.expected);
    // Reached without a wake-up, the wait ends on that deadline; the
    // machine then waits again for what it waited for.
    if (deadline != pc::kNever) {
      EXPECT_EQ(desktop::wait_reached(0, deadline, deadline + 77, false), deadline);
    }
  }
}

// The clock asks its output's room before every wait: a wait goes no further
// than the room reaches; with none, the timeline waits for the listener (here
// a room that is full when first asked and has room when asked again, so no
// test sleeps), and input that came meanwhile is taken at once, no time
// passing. A lead of an hour makes every wait end at once.
TEST(DesktopPacedClock, TheRoomOfItsOutputBoundsEveryWait) {
  struct Room final : desktop::OutputRoom {
    std::vector<pc::Nanos> answers;  // latest() as offsets from `now`, then kNever
    size_t asked = 0;
    pc::Nanos latest(pc::Nanos now, pc::Nanos) override {
      if (asked >= answers.size()) return pc::kNever;
      const pc::Nanos a = answers[asked++];
      return a == pc::kNever ? a : now + a;
    }
  };
  struct Row {
    const char* name;
    std::vector<pc::Nanos> answers;
    bool input_waiting;
    pc::Nanos until, reached;
    int64_t room_waits;
  };
  const Row kRows[] = {
      {"no bound", {pc::kNever}, false, 5'000'000, 5'000'000, 0},
      {"room past the deadline", {9'000'000}, false, 5'000'000, 5'000'000, 0},
      {"room short of the deadline: the wait ends there", {2'000'000}, false, 5'000'000, 2'000'000, 0},
      {"a wait for input only: as far as the room", {3'000'000}, false, pc::kNever, 3'000'000, 0},
      {"no room: it waits for the listener, then goes on", {0, 1'000'000}, false, 5'000'000, 1'000'000, 1},
      {"no room, and a key came: taken at once", {0, 0}, true, 5'000'000, 0, 1},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    desktop::PacedClock clock(3600 * kSecond);
    Room room;
    room.answers = r.answers;
    clock.set_output_room(&room);
    if (r.input_waiting) clock.wake();
    EXPECT_EQ(clock.idle_until(0, r.until), r.reached);
    EXPECT_EQ(clock.room_waits(), r.room_waits);
  }
  // The pure parts: where a wait may go, and when it must wait first.
  EXPECT_EQ(desktop::room_deadline(10, pc::kNever), 10);
  EXPECT_EQ(desktop::room_deadline(pc::kNever, 7), 7);
  EXPECT_TRUE(desktop::must_wait_for_room(100, 100));
  EXPECT_FALSE(desktop::must_wait_for_room(100, 101));
  // The ring's room: frames to its ceiling, none when full, no bound for a
  // card gone a second.
  EXPECT_EQ(desktop::ring_room_until(1'000, 0, 4'800, 0), 1'000 + pc::audio::frame_time(4'800));
  EXPECT_EQ(desktop::ring_room_until(1'000, 4'800, 4'800, 0), 1'000);
  EXPECT_EQ(desktop::ring_room_until(1'000, 9'999, 4'800, 999'999'999), 1'000);
  EXPECT_EQ(desktop::ring_room_until(1'000, 9'999, 4'800, desktop::kCardGoneNs), pc::kNever);
}

// Through the PC's silence the machine may sleep past the longest sleep, as
// far as the card allows: to the wait's own deadline, or to the moment the
// card may close, but never short of the longest sleep.
TEST(DesktopPacedClock, ALongSleepGoesAsFarAsItIsAllowed) {
  struct Row {
    const char* name;
    pc::Nanos until, allowed, expected;
  };
  constexpr pc::Nanos kNow = 1000, kCut = kNow + 20'000'000;
  const Row kRows[] = {
      {"not allowed: the longest sleep", pc::kNever, 0, kCut},
      {"to its own deadline", 5 * kSecond, pc::kNever, 5 * kSecond},
      {"waiting for input, to the end", pc::kNever, pc::kNever, pc::kNever},
      {"allowed past its deadline: the deadline", 3 * kSecond, 4 * kSecond, 3 * kSecond},
      {"allowed up to its deadline exactly", kNow + 2 * kSecond, 2 * kSecond, kNow + 2 * kSecond},
      {"allowed less: woken on the way", pc::kNever, 2 * kSecond, kNow + 2 * kSecond},
      {"allowed less than the longest sleep: that", pc::kNever, 5'000'000, kCut},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(desktop::long_sleep_deadline(r.until, kCut, kNow, r.allowed), r.expected);
  }
}

// Where a wait sleeps to, with the longest sleep, the sleep policy and the
// room together: a wait goes no further than the room reaches, unless it is
// a long sleep through silence, which makes nothing the ring must hold
// (the card plays its own silence), whether it sleeps to its own deadline
// or to the card's closing.
TEST(DesktopPacedClock, OnlyASleepThatMakesSoundIsBoundedByTheRoom) {
  struct Row {
    const char* name;
    pc::Nanos until, cut, allowed, latest, expected;
  };
  constexpr pc::Nanos kNow = 1000, kCut = kNow + 20'000'000, kRoom = kNow + 5'000'000;
  const Row kRows[] = {
      {"cut short, room past the cut: the cut", pc::kNever, kCut, 0, pc::kNever, kCut},
      {"cut short, the room short of the cut: the room", pc::kNever, kCut, 0, kRoom, kRoom},
      {"within the longest sleep, the room short of it: the room", kNow + 10'000'000, kNow + 10'000'000, 0, kRoom,
       kRoom},
      {"a long sleep to its own deadline: past the room", 5 * kSecond, kCut, pc::kNever, kRoom, 5 * kSecond},
      {"a long sleep to the card's closing: past the room", pc::kNever, kCut, 2 * kSecond, kRoom, kNow + 2 * kSecond},
      {"a long sleep waiting for input: past the room", pc::kNever, kCut, pc::kNever, kRoom, pc::kNever},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(desktop::wait_deadline(r.until, r.cut, kNow, r.allowed, r.latest), r.expected);
  }
}

TEST(DesktopLatencyHold, TheTrimFollowsTheFillsDistanceFromTheTarget) {
  struct Row {
    const char* name;
    int64_t average, target;
    int32_t expected;
  };
  const Row kRows[] = {
      {"on target", 768, 768, 0},
      {"too full: slow the timeline", 818, 768, -50 * desktop::kTrimPpmPerFrame},
      {"too empty: speed it up", 718, 768, 50 * desktop::kTrimPpmPerFrame},
      {"far too full: the clamp", 768 + 10'000, 768, -desktop::kMaxTrimPpm},
      {"empty, a large target: the clamp", 0, 48'000, desktop::kMaxTrimPpm},
      {"a ring of a day's frames", int64_t{1} << 40, 768, -desktop::kMaxTrimPpm},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(desktop::trim_for_fill(r.average, r.target), r.expected);
  }
}

// The whole loop, on simulated time: the sound card takes a buffer of
// kDeviceFrames each time its own clock has played one, its rate against the
// host's being `card_ppm(host)`;
// the machine renders into the ring in bursts of one lead (2 ms) at the
// timeline's trimmed pace, except while it is stalled (a busy host) or rests
// through silence, and never past the ring's room (RingRoom, as PacedClock
// asks it: with the ring full the timeline waits for the card and goes on
// from where it stood); the controller sets the trim after every pull, as
// SoundOut does. Every frame of sound the machine makes carries its number,
// so the listener's side can check that none is lost. Through a StartGate,
// the card plays only while the gate has it started, as in the window.
struct Loop {
  std::function<int32_t(pc::Nanos)> card_ppm = [](pc::Nanos) { return 0; };
  // The machine gets no processor for `stall_ns` every `stall_every_ns`.
  pc::Nanos stall_every_ns = 0, stall_ns = 0;
  // The PC is silent for a while around the last `rest_ns` of every
  // `rest_every_ns` of its timeline, during which the machine rests (a
  // still picture waiting for a key).
  pc::Nanos rest_every_ns = 0, rest_ns = 0;
  // False: the machine renders the silence instead (the D/A converter held
  // at one level still takes the timer's bytes).
  bool machine_rests = true;
  bool through_gate = false;
  int seconds = 300;
};

struct LoopResult {
  int64_t underruns = 0, gaps = 0, longest_gap = 0, dropped = 0, rested = 0;
  int64_t room_waits = 0, highest_fill = 0;
  bool every_frame_in_order = true;
  int64_t lowest_fill = 1 << 30, highest_late_fill = 0, late_average = 0;
  // After each stall: how long the fill took to come back near the target.
  pc::Nanos longest_recovery_ns = 0;
  int64_t late_trim_average = 0;
  // Through a gate: the card's closes, and its time closed.
  int closes = 0;
  pc::Nanos closed_ns = 0;
};

LoopResult run_loop(const Loop& loop) {
  desktop::AudioRing ring(desktop::kRingCapacityFrames);
  desktop::LatencyHold hold(desktop::kRingTargetFrames);
  desktop::RingRoom room(ring);
  PaceMap map;
  pc::Nanos reached = 0;  // the machine's timeline
  const auto frames_at = [](pc::Nanos t) { return t * 6 / 125'000; };  // 48 kHz
  std::vector<int16_t> chunk(4800), out(desktop::kDeviceFrames);
  int64_t produced = 0, sounding = 0, heard = 0;
  LoopResult r;
  bool card_playing = !loop.through_gate;
  desktop::StartGate gate(ring, desktop::kStartFrames,
                          {[&] {
                             room.card_opened();  // as the window does
                             return true;
                           },
                           [&] { card_playing = true; }, [&] { card_playing = false; }});
  pc::audio::FrameSink& sink = loop.through_gate ? static_cast<pc::audio::FrameSink&>(gate) : ring;
  const auto stalled = [&](pc::Nanos host) {
    return loop.stall_every_ns > 0 && host % loop.stall_every_ns < loop.stall_ns;
  };
  // The machine rests while the PC's timeline is inside the silence.
  const auto resting = [&](pc::Nanos host) {
    return loop.rest_every_ns > 0 && (map.timeline_at(host) + loop.rest_ns) % loop.rest_every_ns < loop.rest_ns;
  };
  // The silence lasts a little longer than the rest on either side.
  const auto silent = [&](int64_t frame) {
    constexpr pc::Nanos kMargin = 100'000'000;
    const pc::Nanos t = frame * 125'000 / 6 + loop.rest_ns + kMargin;
    return loop.rest_every_ns > 0 && t % loop.rest_every_ns < loop.rest_ns + 2 * kMargin;
  };
  const auto produce_to = [&](pc::Nanos host) {
    const int64_t burst = 96;  // one lead's worth of frames
    const pc::Nanos latest = room.latest(reached, host);
    if (desktop::must_wait_for_room(reached, latest)) {
      map = PaceMap{host, reached, map.trim_ppm};
      ++r.room_waits;
      return;
    }
    reached = std::max(reached, desktop::room_deadline(map.timeline_at(host), latest));
    const int64_t due = frames_at(reached) / burst * burst;
    while (produced < due) {
      const int64_t n = std::min<int64_t>(due - produced, static_cast<int64_t>(chunk.size()));
      for (int64_t i = 0; i < n; ++i)
        chunk[static_cast<size_t>(i)] = silent(produced + i) ? 0 : static_cast<int16_t>(1 + sounding++ % 30'000);
      sink.frames(chunk.data(), static_cast<size_t>(n));
      produced += n;
    }
  };
  // The card starts once the ring holds the start frames.
  pc::Nanos host = map.host_at(desktop::kStartFrames * pc::Nanos{125'000} / 6);
  produce_to(host);
  const pc::Nanos end = host + pc::Nanos{loop.seconds} * kSecond;
  const pc::Nanos late = end - 60 * kSecond;  // the last minute
  int64_t late_sum = 0, late_count = 0, late_trim_sum = 0;
  pc::Nanos recovering_since = -1;
  bool was_stalled = false;
  pc::Nanos machine_at = host;
  while (host < end) {
    // The machine wakes every 2 ms of host time, unless stalled; after a
    // stall it catches up at once.
    for (; machine_at <= host; machine_at += 2'000'000) {
      // Through a gate the machine asks it, as QuietSleep does.
      const bool rest = loop.machine_rests && resting(machine_at) && (!loop.through_gate || gate.rest_allowance_ns() > 0);
      ring.rest(rest);
      // Resting, it sleeps through the silence, its timeline moving on.
      if (rest) reached = std::max(reached, map.timeline_at(machine_at));
      else if (!stalled(machine_at)) produce_to(machine_at);
    }
    const bool is_stalled = stalled(host);
    if (was_stalled && !is_stalled) recovering_since = host;
    was_stalled = is_stalled;

    // The next buffer, one buffer's time later on the card's clock.
    constexpr pc::Nanos kBufferNs = pc::Nanos{desktop::kDeviceFrames} * 125'000 / 6;
    const pc::Nanos next = host + kBufferNs * 1'000'000 / (1'000'000 + loop.card_ppm(host));
    r.highest_fill = std::max(r.highest_fill, static_cast<int64_t>(ring.queued()));
    if (!card_playing) {
      r.closed_ns += next - host;
      host = next;
      continue;
    }
    ring.pull(out.data(), out.size());
    for (const int16_t v : out) {
      if (v == 0) continue;  // the silence of a gap
      r.every_frame_in_order &= v == static_cast<int16_t>(1 + heard % 30'000);
      ++heard;
    }
    const int64_t fill = static_cast<int64_t>(ring.queued());
    if (!ring.resting()) map = map.retrimmed(host, hold.after_pull(fill));
    const int32_t trim = map.trim_ppm;
    r.lowest_fill = std::min(r.lowest_fill, fill);
    if (recovering_since >= 0 && std::abs(hold.average() - desktop::kRingTargetFrames) < 96) {
      r.longest_recovery_ns = std::max(r.longest_recovery_ns, host - recovering_since);
      recovering_since = -1;
    }
    if (host >= late && !ring.resting()) {
      late_sum += fill;
      late_trim_sum += trim;
      ++late_count;
      r.highest_late_fill = std::max(r.highest_late_fill, fill);
    }
    host = next;
  }
  r.closes = gate.closes();
  r.rested = ring.rest_frames();
  r.underruns = ring.underrun_frames();
  r.gaps = ring.gaps();
  r.longest_gap = ring.longest_gap_frames();
  r.dropped = ring.dropped_frames();
  r.late_average = late_count ? late_sum / late_count : 0;
  r.late_trim_average = late_count ? late_trim_sum / late_count : 0;
  return r;
}

// A real card is off by a few hundred ppm; SDL's timed drivers run 2 %
// slow on a quiet machine and 10 % on a busy one. The timeline follows each,
// the ring stays on its target, and nothing is lost or skipped.
TEST(DesktopLatencyHold, TheRingStaysAtItsTargetWhateverTheCardsRate) {
  for (const int32_t ppm : {0, 100, -100, 300, -300, 2000, -2000, -22'000, -96'000, 30'000}) {
    SCOPED_TRACE(ppm);
    Loop loop;
    loop.card_ppm = [ppm](pc::Nanos) { return ppm; };
    const LoopResult r = run_loop(loop);
    EXPECT_EQ(r.underruns, 0);
    EXPECT_EQ(r.dropped, 0);
    EXPECT_TRUE(r.every_frame_in_order);
    // No drift and no growing latency: the last minute sits on the target.
    EXPECT_LE(std::abs(r.late_average - desktop::kRingTargetFrames), 2 * 96 + 20);
    EXPECT_LT(r.highest_late_fill, desktop::kRingTargetFrames + desktop::kDeviceFrames);
    // The trim is the card's rate (100 ppm off: 100 ppm of trim), on
    // average: each pull moves it with the fill's ripple.
    EXPECT_LE(std::abs(r.late_trim_average - ppm), 200) << r.late_trim_average;
  }
}

// A timed driver slows down when the machine gets busy and speeds up again
// when the load ends: the ring rides over both without a gap or a loss.
TEST(DesktopLatencyHold, ACardThatChangesPaceIsFollowedWithoutAGap) {
  Loop loop;
  loop.seconds = 120;
  loop.card_ppm = [](pc::Nanos host) { return host / kSecond % 40 < 20 ? -22'000 : -96'000; };
  const LoopResult r = run_loop(loop);
  EXPECT_EQ(r.underruns, 0);
  EXPECT_EQ(r.dropped, 0);
  EXPECT_TRUE(r.every_frame_in_order);
  EXPECT_GT(r.lowest_fill, 0);
}

// A card far slower than the trim can follow (a timed driver on a machine at
// a load of 12 on 2 cores fell more than 20 % behind): the ring fills to its
// ceiling, then the timeline waits for the card, so the show slows with it
// and nothing the PC played is dropped; when the card is back to its pace,
// the trim brings the latency back to the target without a gap. Before,
// the ring filled past a third of a second and, for longer, overflowed.
TEST(DesktopLatencyHold, ACardFarTooSlowHoldsTheTimelineBackAndLosesNothing) {
  struct Row {
    const char* name;
    int32_t slow_ppm;
    pc::Nanos slow_ns;
  };
  const Row kRows[] = {
      {"50 % slow for a second", -500'000, kSecond},
      {"50 % slow for ten seconds", -500'000, 10 * kSecond},
      {"30 % slow for half a minute", -300'000, 30 * kSecond},
      {"90 % slow for a second", -900'000, kSecond},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    Loop loop;
    loop.seconds = 120;
    loop.card_ppm = [&row](pc::Nanos host) { return host >= 20 * kSecond && host < 20 * kSecond + row.slow_ns ? row.slow_ppm : -300; };
    const LoopResult r = run_loop(loop);
    EXPECT_EQ(r.dropped, 0);
    EXPECT_TRUE(r.every_frame_in_order);
    EXPECT_GT(r.room_waits, 0) << "the timeline waited for the card";
    // The ceiling, and at most one burst of the machine's over it.
    EXPECT_LE(r.highest_fill, desktop::kRingCeilingFrames + 96);
    EXPECT_EQ(r.underruns, 0) << r.gaps << " gaps, the longest " << r.longest_gap << " frames";
    EXPECT_LE(std::abs(r.late_average - desktop::kRingTargetFrames), 3 * 96);
  }
}

// The machine thread gets no processor for a while: the card runs dry, the
// gap is silence, counted once, and the machine's catch-up brings every
// frame afterwards; the latency comes back to its target by the trim.
TEST(DesktopLatencyHold, AStalledMachineLeavesAGapButLosesNothing) {
  struct Row {
    const char* name;
    pc::Nanos stall_ns;
    bool gap;
  };
  const Row kRows[] = {
      {"shorter than the ring's margin: no gap", 15'000'000, false},
      {"longer: a gap of the difference", 45'000'000, true},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    Loop loop;
    loop.seconds = 120;
    loop.card_ppm = [](pc::Nanos) { return -300; };
    loop.stall_every_ns = 7 * kSecond;
    loop.stall_ns = row.stall_ns;
    const LoopResult r = run_loop(loop);
    EXPECT_EQ(r.dropped, 0);
    EXPECT_TRUE(r.every_frame_in_order);
    if (row.gap) {
      EXPECT_GE(r.gaps, 120 / 7);
      // The ring's target and the device's buffer cover all but the rest.
      EXPECT_LE(r.longest_gap, row.stall_ns * 6 / 125'000 - desktop::kRingTargetFrames + 2 * desktop::kDeviceFrames);
    } else {
      EXPECT_EQ(r.underruns, 0);
    }
    EXPECT_LE(r.longest_recovery_ns, 3 * kSecond);
    EXPECT_LE(std::abs(r.late_average - desktop::kRingTargetFrames), 3 * 96);
  }
}

// A picture waits for its key in silence: the machine sleeps through it and
// the card plays the silence itself. No gap, nothing lost, and once the
// sound is back the ring is at its target again.
TEST(DesktopLatencyHold, TheCardPlaysTheSilenceOfARestingMachineItself) {
  Loop loop;
  loop.seconds = 120;
  loop.card_ppm = [](pc::Nanos) { return -22'000; };
  loop.rest_every_ns = 9 * kSecond;
  loop.rest_ns = 4 * kSecond;
  const LoopResult r = run_loop(loop);
  EXPECT_GT(r.rested, 48'000 * 4 * 12);  // most of each rest after the ring emptied
  EXPECT_EQ(r.underruns, 0);
  EXPECT_EQ(r.gaps, 0);
  EXPECT_EQ(r.dropped, 0);
  EXPECT_TRUE(r.every_frame_in_order);
  EXPECT_LE(std::abs(r.late_average - desktop::kRingTargetFrames), 3 * 96);
}

// The same silences through the window's gate: the card closes in each of
// them, whether the machine rests or renders the silence, and opens again at
// the sound; no gap, nothing lost, every frame in order, and the ring back
// on its target.
TEST(DesktopLatencyHold, TheCardClosesInEachLongSilenceAndComesBackOnTarget) {
  for (const bool rests : {true, false}) {
    SCOPED_TRACE(rests ? "the machine rests" : "the machine renders the silence");
    Loop loop;
    loop.seconds = 120;
    loop.card_ppm = [](pc::Nanos) { return -22'000; };
    loop.rest_every_ns = 9 * kSecond;
    loop.rest_ns = 4 * kSecond;
    loop.machine_rests = rests;
    loop.through_gate = true;
    const LoopResult r = run_loop(loop);
    // A silence of 4.2 s in every 9 s: closed after 2 s of it.
    EXPECT_GE(r.closes, 120 / 9 - 1);
    EXPECT_GE(r.closed_ns, r.closes * pc::Nanos{1'500'000'000});
    EXPECT_EQ(r.underruns, 0);
    EXPECT_EQ(r.gaps, 0);
    EXPECT_EQ(r.dropped, 0);
    EXPECT_TRUE(r.every_frame_in_order);
    EXPECT_LE(std::abs(r.late_average - desktop::kRingTargetFrames), 3 * 96);
  }
}

TEST(DesktopStartGate, TheCardStartsOnceTheRingHoldsTheStartFramesNotBefore) {
  desktop::AudioRing ring(desktop::kRingCapacityFrames);
  int starts = 0;
  size_t queued_at_start = 0;
  desktop::StartGate gate(ring, desktop::kStartFrames,
                          {[] { return true; },
                           [&] {
                             ++starts;
                             queued_at_start = ring.queued();
                           },
                           {}});
  std::vector<int16_t> frames(100);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(i + 1);
  size_t given = 0;
  while (given + frames.size() < desktop::kStartFrames) {
    gate.frames(frames.data(), frames.size());
    given += frames.size();
  }
  EXPECT_EQ(starts, 0);
  EXPECT_FALSE(gate.started());
  gate.frames(frames.data(), frames.size());  // crosses the start
  gate.frames(frames.data(), frames.size());
  EXPECT_EQ(starts, 1);
  EXPECT_GE(queued_at_start, static_cast<size_t>(desktop::kStartFrames));
  // The first frames the card takes are the PC's own first frames.
  std::vector<int16_t> out(3);
  ring.pull(out.data(), out.size());
  EXPECT_EQ(out, (std::vector<int16_t>{1, 2, 3}));
}

// The card is opened at the PC's first sound: the exact silence before it
// is passed over, and a show that never sounds never opens it. Without a
// card nothing is kept and nothing starts.
TEST(DesktopStartGate, TheCardIsOpenedAtThePcsFirstSound) {
  for (const bool card : {true, false}) {
    SCOPED_TRACE(card ? "a card" : "no card");
    desktop::AudioRing ring(desktop::kRingCapacityFrames);
    int opens = 0, starts = 0;
    desktop::StartGate gate(ring, desktop::kStartFrames, {[&] { return ++opens, card; }, [&] { ++starts; }, {}});
    const std::vector<int16_t> silence(5000, 0);
    gate.frames(silence.data(), silence.size());
    EXPECT_EQ(opens, 0) << "silence opens nothing";
    EXPECT_FALSE(gate.heard());
    // The first sound comes 7 frames into a block; silence after it is kept.
    std::vector<int16_t> block(desktop::kStartFrames, 0);
    block[7] = 300;
    block[8] = -300;
    gate.frames(block.data(), block.size());
    gate.frames(silence.data(), silence.size());
    EXPECT_EQ(opens, 1);
    EXPECT_TRUE(gate.heard());
    EXPECT_EQ(starts, card ? 1 : 0);
    EXPECT_EQ(ring.queued(), card ? block.size() - 7 + silence.size() : 0u);
    EXPECT_EQ(ring.dropped_frames(), 0);
    std::vector<int16_t> out(3);
    ring.pull(out.data(), out.size());
    if (card) {
      EXPECT_EQ(out, (std::vector<int16_t>{300, -300, 0}));
    }
  }
}

TEST(DesktopStartGate, TheCardMayCloseOnceItHasPlayedTheSoundAndTheSilenceAfterIt) {
  struct Row {
    const char* name;
    int64_t pulled, played, sound_end, sound_end_played, expected;
  };
  constexpr int64_t kAfter = 1000;
  const Row kRows[] = {
      {"the sound not all taken", 100, 100, 150, 150, 50 + kAfter},
      {"taken, half the silence played", 650, 650, 150, 150, 500},
      {"taken, and the silence played", 1150, 1150, 150, 150, 0},
      {"long past", 9000, 9000, 150, 150, 0},
      // Silence given for a gap is no silence after the sound: the sound
      // itself is still to come.
      {"a gap before the last sound was taken", 100, 1900, 150, 150, 50 + kAfter},
      // Silence played for a resting machine is.
      {"played as a rest after the sound", 150, 1150, 150, 150, 0},
      {"a gap after the sound, in the silence", 400, 1150, 150, 150, 0},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(desktop::frames_before_close(r.pulled, r.played, r.sound_end, r.sound_end_played, kAfter), r.expected);
  }
}

// A card, as the gate sees it: it plays a buffer at a time while started.
struct ScriptedCard {
  desktop::AudioRing ring{desktop::kRingCapacityFrames};
  bool playing = false;
  int opens = 0, closes = 0;
  size_t queued_at_start = 0;
  std::vector<int16_t> heard;          // the PC's frames, as the card played them
  std::vector<size_t> pulls_at_close;  // pulls since the last sound, at each close
  size_t pulls_since_sound = 0;
  desktop::StartGate::Card card() {
    return {[this] { return ++opens, true; },
            [this] {
              playing = true;
              queued_at_start = ring.queued();
            },
            [this] {
              playing = false;
              ++closes;
              pulls_at_close.push_back(pulls_since_sound);
            }};
  }
  void pull() {
    if (!playing) return;
    std::vector<int16_t> out(desktop::kDeviceFrames);
    ring.pull(out.data(), out.size());
    ++pulls_since_sound;
    for (const int16_t v : out) {
      if (v == 0) continue;
      heard.push_back(v);
      pulls_since_sound = 0;
    }
  }
};

// The PC sounds, falls silent for longer than the card waits, and sounds
// again: the card closes once it has played the sound and the silence after
// it, and opens again at the next sound, which it begins with, at the start
// latency. Every frame the PC played is heard, in order.
TEST(DesktopStartGate, TheCardClosesInALongSilenceAndOpensAgainAtTheNextSound) {
  constexpr int64_t kAfter = 20 * desktop::kDeviceFrames;
  ScriptedCard card;
  desktop::StartGate gate(card.ring, desktop::kStartFrames, card.card(), kAfter);
  int16_t next = 1;
  const auto play = [&](int blocks, bool sound) {
    std::vector<int16_t> block(desktop::kDeviceFrames, 0);
    for (int b = 0; b < blocks; ++b) {
      if (sound)
        for (int16_t& v : block) v = next++;
      gate.frames(block.data(), block.size());
      card.pull();
    }
  };
  play(30, true);
  play(60, false);
  EXPECT_EQ(card.closes, 1);
  ASSERT_EQ(card.pulls_at_close.size(), 1u);
  // The sound's last buffer, then the silence: kAfter frames and no more
  // than a buffer over.
  EXPECT_EQ(card.pulls_at_close[0], kAfter / desktop::kDeviceFrames);
  EXPECT_EQ(card.ring.queued(), 0u) << "the queued silence is let go";
  EXPECT_EQ(card.opens, 1) << "silence does not open the card again";

  const size_t heard_before = card.heard.size();
  play(30, true);
  EXPECT_EQ(card.opens, 2);
  EXPECT_EQ(gate.starts(), 2);
  EXPECT_GE(card.queued_at_start, static_cast<size_t>(desktop::kStartFrames));
  EXPECT_LT(card.queued_at_start, static_cast<size_t>(desktop::kStartFrames + desktop::kDeviceFrames));
  ASSERT_GT(card.heard.size(), heard_before);
  // Its first frame played after the reopening is the PC's next sound.
  EXPECT_EQ(card.heard[heard_before], static_cast<int16_t>(30 * desktop::kDeviceFrames + 1));
  play(10, false);  // the rest of the sound plays out
  ASSERT_EQ(card.heard.size(), static_cast<size_t>(next - 1));
  for (size_t i = 0; i < card.heard.size(); ++i) ASSERT_EQ(card.heard[i], static_cast<int16_t>(i + 1)) << i;
  EXPECT_EQ(card.ring.underrun_frames(), 0);
  EXPECT_EQ(card.ring.dropped_frames(), 0);
}

// A machine that rests through the silence: until the card has played the
// sound still queued and the silence after it, the machine may rest only
// as long as that takes, and then wakes to close it; with the card closed
// it may rest for good. Before the card has started it may not rest at all
// (the start must not wait for the next sound).
TEST(DesktopStartGate, AMachineRestingInSilenceWakesOnceToCloseTheCard) {
  constexpr int64_t kAfter = 20 * desktop::kDeviceFrames;
  ScriptedCard card;
  desktop::StartGate gate(card.ring, desktop::kStartFrames, card.card(), kAfter);
  EXPECT_EQ(gate.rest_allowance_ns(), pc::kNever) << "no card yet";
  std::vector<int16_t> sound(desktop::kStartFrames / 2, 7);
  gate.frames(sound.data(), sound.size());
  EXPECT_EQ(gate.rest_allowance_ns(), 0) << "opened, not yet started";
  gate.frames(sound.data(), sound.size());
  ASSERT_TRUE(card.playing);

  // The machine rests; the card plays what is queued, then silence for it.
  const pc::Nanos allowed = gate.rest_allowance_ns();
  const int64_t queued = static_cast<int64_t>(card.ring.queued());
  EXPECT_EQ(allowed, pc::audio::frame_time(queued + kAfter + desktop::kDeviceFrames));
  card.ring.rest(true);
  for (int64_t played = 0; pc::audio::frame_time(played) < allowed / 2; played += desktop::kDeviceFrames) card.pull();
  EXPECT_GT(gate.rest_allowance_ns(), 0);
  EXPECT_EQ(card.closes, 0) << "halfway";
  for (int64_t played = 0; pc::audio::frame_time(played) < allowed / 2 + 1; played += desktop::kDeviceFrames)
    card.pull();
  EXPECT_EQ(gate.rest_allowance_ns(), pc::kNever);
  EXPECT_EQ(card.closes, 1);
  EXPECT_EQ(card.ring.underrun_frames(), 0);
  EXPECT_EQ(card.heard.size(), 2 * sound.size());
}

// A card given no way to close (the web page's) stays open through any
// silence: it plays the silence, and the machine may rest for as long as
// the silence lasts.
TEST(DesktopStartGate, ACardGivenNoCloseStaysOpenThroughASilence) {
  constexpr int64_t kAfter = 20 * desktop::kDeviceFrames;
  ScriptedCard card;
  desktop::StartGate::Card kept = card.card();
  kept.close = {};
  desktop::StartGate gate(card.ring, desktop::kStartFrames, kept, kAfter);
  std::vector<int16_t> block(desktop::kDeviceFrames, 5);
  for (int b = 0; b < 30; ++b) {
    gate.frames(block.data(), block.size());
    card.pull();
  }
  std::fill(block.begin(), block.end(), int16_t{0});
  for (int b = 0; b < 200; ++b) {
    gate.frames(block.data(), block.size());
    card.pull();
  }
  EXPECT_TRUE(gate.started());
  EXPECT_EQ(gate.closes(), 0);
  EXPECT_EQ(card.opens, 1);
  EXPECT_EQ(gate.rest_allowance_ns(), pc::kNever);
  EXPECT_EQ(card.heard.size(), size_t{30} * desktop::kDeviceFrames);
}

// The back-pressure against a card the gate lets go in a long silence:
// while it is closed the timeline never waits for it (its queue was let go
// and nothing enters the ring), though the machine renders the silence on;
// opened again after more than a second closed, it is waited for once the
// ring is full before its first pull, not taken for a card gone because it
// took nothing while it was closed; and it is taken for gone a second
// after its opening if it still takes nothing.
TEST(DesktopRingRoom, AClosedCardIsNeverWaitedForAndAReopenedOneIsUntilItIsGone) {
  constexpr int64_t kAfter = 20 * desktop::kDeviceFrames;
  constexpr pc::Nanos kBlockNs = pc::Nanos{desktop::kDeviceFrames} * 125'000 / 6;
  ScriptedCard card;
  desktop::RingRoom room(card.ring);
  desktop::StartGate::Card watched = card.card();
  watched.open = [&card, &room] {
    room.card_opened();  // as the window does
    return ++card.opens, true;
  };
  desktop::StartGate gate(card.ring, desktop::kStartFrames, watched, kAfter);
  pc::Nanos now = 0;  // the timeline and the host's clock, together
  std::vector<int16_t> sound(desktop::kDeviceFrames, 9), silence(desktop::kDeviceFrames, 0);
  const auto step = [&](const std::vector<int16_t>& block, bool card_pulls) {
    gate.frames(block.data(), block.size());
    if (card_pulls) card.pull();
    now += kBlockNs;
    return room.latest(now, now);
  };
  for (int b = 0; b < 30; ++b) ASSERT_GT(step(sound, true), now) << b;
  // Closed two seconds into the silence; then three seconds more of it.
  for (int b = 0; b < 500; ++b) {
    ASSERT_GT(step(silence, true), now) << "silence " << b;
    if (card.closes == 1) {
      ASSERT_EQ(card.ring.queued(), 0u) << "silence " << b;
    }
  }
  ASSERT_EQ(card.closes, 1);
  // The next sound opens it again; its driver is slow to take the first
  // buffer: the ring fills to its ceiling, and the timeline waits.
  pc::Nanos latest = now + 1;
  int blocks = 0;
  while (latest > now && blocks < 100) latest = step(sound, false), ++blocks;
  EXPECT_EQ(card.opens, 2);
  EXPECT_EQ(latest, now) << "the reopened card was not waited for";
  EXPECT_GE(card.ring.queued(), static_cast<size_t>(desktop::kRingCeilingFrames));
  EXPECT_EQ(room.latest(now, now + desktop::kCardGoneNs), pc::kNever) << "a second after its opening: gone";
}

// --- the ring between the mixer and the card -----------------------------------------

TEST(DesktopAudioRing, HandsFramesOverInOrderAndCountsGapsAndOverflow) {
  desktop::AudioRing ring(8);
  const int16_t a[] = {1, 2, 3, 4, 5, 6};
  ring.frames(a, 6);
  int16_t out[4];
  EXPECT_EQ(ring.pull(out, 4), 4u);
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{1, 2, 3, 4}));
  ring.frames(a, 6);  // 2 left + 6 fits exactly
  ring.frames(a, 3);  // no room: dropped
  EXPECT_EQ(ring.dropped_frames(), 3);
  int16_t rest[10];
  EXPECT_EQ(ring.pull(rest, 10), 8u);
  EXPECT_EQ(std::vector<int16_t>(rest, rest + 10), (std::vector<int16_t>{5, 6, 1, 2, 3, 4, 5, 6, 0, 0}));
  EXPECT_EQ(ring.underrun_frames(), 2);
  // The listener's clock counts the silence it was given as well.
  EXPECT_EQ(ring.consumer_time(), pc::audio::frame_time(14));
}

TEST(DesktopAudioRing, CountsEachGapOnceAndItsLongestLength) {
  desktop::AudioRing ring(16);
  const int16_t a[] = {1, 2, 3};
  int16_t out[8];
  ring.frames(a, 2);
  ring.pull(out, 4);  // 2 frames, then a gap of 2
  ring.pull(out, 4);  // still empty: the same gap, now 6 long
  EXPECT_EQ(ring.gaps(), 1);
  EXPECT_EQ(ring.longest_gap_frames(), 6);
  ring.frames(a, 3);
  ring.pull(out, 2);  // whole
  ring.pull(out, 4);  // 1 frame, then a new gap of 3
  EXPECT_EQ(ring.gaps(), 2);
  EXPECT_EQ(ring.longest_gap_frames(), 6);
  EXPECT_EQ(ring.underrun_frames(), 9);
  // The producer's end: the silence after it is no gap.
  ring.frames(a, 1);
  ring.end();
  EXPECT_EQ(ring.pull(out, 8), 1u);
  EXPECT_EQ(ring.gaps(), 2);
  EXPECT_EQ(ring.underrun_frames(), 9);
}

// While the producer rests, the consumer plays its silence: no underrun,
// no gap. Back at work, the producer's first silent frames are left out as
// many as were played for it; its first sound ends that.
TEST(DesktopAudioRing, PlaysARestingProducersSilenceOnceAndOnTime) {
  desktop::AudioRing ring(64);
  const int16_t sound[] = {5, 6, 7};
  int16_t out[16];
  ring.frames(sound, 3);
  ring.rest(true);
  EXPECT_EQ(ring.pull(out, 8), 3u);  // the last frames, then 5 of silence played for it
  EXPECT_EQ(ring.pull(out, 4), 0u);  // 4 more
  ring.rest(false);
  EXPECT_EQ(ring.underrun_frames(), 0);
  EXPECT_EQ(ring.gaps(), 0);
  EXPECT_EQ(ring.rest_frames(), 9);
  EXPECT_EQ(ring.consumer_time(), pc::audio::frame_time(12));

  // What the producer makes for the time it rested: 6 silent frames, then
  // 3 more silent ones and its sound; 9 silent frames were played already.
  const int16_t first[] = {0, 0, 0, 0, 0, 0};
  const int16_t next[] = {0, 0, 0, 0, 1, 0, 2};
  ring.frames(first, 6);
  EXPECT_EQ(ring.queued(), 0u);
  ring.frames(next, 7);
  ASSERT_EQ(ring.queued(), 4u);
  EXPECT_EQ(ring.pull(out, 4), 4u);
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{0, 1, 0, 2}));
  // The sound ended the debt: later silence is played whole.
  ring.frames(first, 6);
  EXPECT_EQ(ring.queued(), 6u);
}

TEST(DesktopAudioRing, ConsumerOnAnotherThreadGetsEveryFrameInOrder) {
  desktop::AudioRing ring(1024);
  constexpr int kFrames = 200'000;
  std::thread producer([&] {
    int16_t chunk[300];
    for (int sent = 0; sent < kFrames;) {
      const int n = std::min<int>(300, kFrames - sent);
      if (ring.capacity() - ring.queued() < static_cast<size_t>(n)) {
        std::this_thread::yield();  // wait for room
        continue;
      }
      for (int i = 0; i < n; ++i) chunk[i] = static_cast<int16_t>(sent + i);
      ring.frames(chunk, static_cast<size_t>(n));
      sent += n;
    }
  });
  int received = 0;
  bool in_order = true;
  int16_t buf[256];
  while (received < kFrames) {
    const size_t n = std::min<size_t>(ring.queued(), 256);
    if (n == 0) {
      std::this_thread::yield();
      continue;
    }
    ring.pull(buf, n);
    for (size_t i = 0; i < n; ++i) in_order &= buf[i] == static_cast<int16_t>(received + static_cast<int>(i));
    received += static_cast<int>(n);
  }
  producer.join();
  EXPECT_TRUE(in_order);
  EXPECT_EQ(ring.dropped_frames(), 0);
  EXPECT_EQ(ring.underrun_frames(), 0);
}

}  // namespace
