// The desktop's pacing arithmetic: host time to timeline time at a trimmed
// rate, where a wait lands, how long it may sleep. Pure and without threads,
// so that a table test walks it and a host without threads can pace its
// timeline by it; the threaded clock (paced_clock.h) is built on it.
//
// Three allowances keep sound and cost in hand, and one bound keeps what
// the PC makes within what its listener can take:
// - A rate trim (parts per million, within +-kMaxTrimPpm) lets the timeline
//   run a little faster or slower than the host, so that it keeps pace with
//   the sound card's own clock, which the host's clock does not follow.
// - A lead: a wait whose deadline lies at most `lead` past the host's present
//   moment ends at once (still on its deadline). On the D/A path the timer
//   fires 8,000 times a second; sleeping until each tick would wake the thread
//   as often. With the lead the thread wakes about once per lead and handles
//   the ticks due meanwhile in one go, each at its own timeline time.
// - A longest sleep: while a sound card plays, even a wait for a key with
//   nothing scheduled wakes every few milliseconds, so that the sound is
//   rendered before the card runs out of it; unless the sound has fallen
//   silent and can be left to the card, for as long as SleepPolicy says.
// - Back-pressure: whoever takes the PC's output at a pace of its own (the
//   sound card, OutputRoom) says how far the timeline may go; when it has
//   all it can hold, the timeline waits for it, and then goes on from where
//   it stood (the show slows for a moment, nothing it made is dropped). A
//   long sleep through silence is not bounded by it: it makes nothing the
//   listener must hold.
#pragma once
#include <cstdint>

#include "pc/timeline.h"

namespace desktop {

// The timeline time a wait from `now` towards `until` has reached when the
// host clock reads `host_now`; `woken` when input or a stop cut it short.
constexpr pc::Nanos wait_reached(pc::Nanos now, pc::Nanos until, pc::Nanos host_now, bool woken) {
  if (!woken) return until == pc::kNever ? (host_now > now ? host_now : now) : (until > now ? until : now);
  // Cut short: the host's present moment, but never past the deadline (the
  // machine must still fire what was due there) nor before `now`.
  pc::Nanos t = host_now < until ? host_now : until;
  return t > now ? t : now;
}

// A wait that may end without sleeping: its deadline is within the lead of
// the host's present moment (in timeline time).
constexpr bool due_within_lead(pc::Nanos until, pc::Nanos host_now, pc::Nanos lead) {
  return until != pc::kNever && until <= host_now + lead;
}

// The deadline a wait sleeps towards: its own, or no later than `longest`
// past the host's present moment (in timeline time) when one is set.
constexpr pc::Nanos sleep_deadline(pc::Nanos until, pc::Nanos host_now, pc::Nanos longest) {
  if (longest <= 0) return until;
  return until - host_now > longest ? host_now + longest : until;
}

// 20 %: past the slowest a timed sound driver runs on a busy machine. (The
// trim sets the show's pace against the host's clock, not the pitch.)
constexpr int32_t kMaxTrimPpm = 200'000;
constexpr int32_t clamp_trim(int64_t ppm) {
  return static_cast<int32_t>(ppm > kMaxTrimPpm ? kMaxTrimPpm : (ppm < -kMaxTrimPpm ? -kMaxTrimPpm : ppm));
}

// Host time (ns since the clock's origin) to timeline time, at a rate of
// (1,000,000 + trim_ppm) timeline ns per 1,000,000 host ns from a base pair.
// Integers only; the products stay small because whole millions are taken
// apart first.
struct PaceMap {
  static constexpr int64_t kMillion = 1'000'000;
  pc::Nanos host_base = 0;
  pc::Nanos timeline_base = 0;
  int32_t trim_ppm = 0;

  constexpr int64_t rate() const { return kMillion + trim_ppm; }
  constexpr pc::Nanos timeline_at(pc::Nanos host) const {
    const int64_t d = host > host_base ? host - host_base : 0;
    return timeline_base + (d / kMillion) * rate() + (d % kMillion) * rate() / kMillion;
  }
  // The first host time at which timeline_at reaches `timeline`.
  constexpr pc::Nanos host_at(pc::Nanos timeline) const {
    const int64_t e = timeline - timeline_base;
    if (e <= 0) return host_base;
    const int64_t r = e % rate();
    return host_base + (e / rate()) * kMillion + (r * kMillion + rate() - 1) / rate();
  }
  // The same timeline from `host` on, at another trim: time stays continuous.
  constexpr PaceMap retrimmed(pc::Nanos host, int32_t ppm) const {
    return PaceMap{host, timeline_at(host), clamp_trim(ppm)};
  }
};

// The deadline a wait may go to with room for output up to `latest` (the
// timeline time up to which the listener can take what the PC makes): its
// own, or `latest` when that comes first. A `latest` at or before `now`
// means the wait must first wait for room.
constexpr pc::Nanos room_deadline(pc::Nanos until, pc::Nanos latest) { return until < latest ? until : latest; }
constexpr bool must_wait_for_room(pc::Nanos now, pc::Nanos latest) { return latest <= now; }

// Whoever takes the machine's output at its own pace (a sound card).
class OutputRoom {
 public:
  virtual ~OutputRoom() = default;
  // Machine thread, before every wait: the latest timeline time the machine
  // may reach from `now` without making more than there is room for
  // (kNever: no bound), the host's clock reading `host_now`.
  virtual pc::Nanos latest(pc::Nanos now, pc::Nanos host_now) = 0;
};

// The deadline of a wait towards `until` that the longest sleep cut short
// at `cut`, when the machine may sleep `allowed` past the host's present
// moment `host_now` (timeline time; 0: not past the cut; pc::kNever: to its
// own deadline): never before the cut, never past its own deadline.
constexpr pc::Nanos long_sleep_deadline(pc::Nanos until, pc::Nanos cut, pc::Nanos host_now, pc::Nanos allowed) {
  if (allowed <= 0) return cut;
  if (allowed == pc::kNever || until - host_now <= allowed) return until;
  return host_now + allowed > cut ? host_now + allowed : cut;
}

// Where a wait that does not end within the lead sleeps to: `cut`, the
// longest sleep's deadline (sleep_deadline), unless the machine may sleep
// `allowed` past it (SleepPolicy; then long_sleep_deadline); and no
// further than the room up to `latest` (room_deadline), unless it is such a
// long sleep: a sleep through silence makes nothing the listener must hold,
// its frames being the card's own silence.
constexpr pc::Nanos wait_deadline(pc::Nanos until, pc::Nanos cut, pc::Nanos host_now, pc::Nanos allowed,
                                  pc::Nanos latest) {
  if (allowed > 0) return long_sleep_deadline(until, cut, host_now, allowed);
  return room_deadline(cut, latest);
}

// Whoever runs on the machine's time while it sleeps: how far past the
// longest sleep may the machine sleep this time?
class SleepPolicy {
 public:
  virtual ~SleepPolicy() = default;
  // Machine thread, before a wait that the longest sleep would cut short:
  // how long past the host's present moment it may sleep instead (timeline
  // time; 0: no longer than the longest sleep; pc::kNever: to the wait's own
  // deadline). More than 0 makes it a long sleep.
  virtual pc::Nanos long_sleep_ns() = 0;
  // Machine thread, when such a long sleep has ended.
  virtual void woke() = 0;
};

}  // namespace desktop
