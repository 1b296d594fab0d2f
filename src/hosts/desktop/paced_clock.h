// The desktop's clock: the timeline follows the host's monotonic clock at
// every point where the program waits, and stands still while it computes.
//
// A wait that reaches its deadline lands on the deadline itself, however late
// the host thread woke: a program that polls the retrace sees each edge at
// its own time (the retrace lasts only 64 microseconds, less than a host
// thread's wake-up can be late), and the next deadline, being absolute, is
// not delayed by the lateness, so the pace never drifts from the host's.
//
// The arithmetic it keeps pace by, the allowances that keep sound and cost
// in hand (a rate trim, a lead, a longest sleep) and the back-pressure that
// holds it to its sound card's pace (an OutputRoom) are in pacing.h.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "hosts/desktop/pacing.h"
#include "pc/clock.h"

namespace desktop {

class PacedClock final : public pc::Clock {
 public:
  static constexpr pc::Nanos kDefaultLead = 10'000'000;
  explicit PacedClock(pc::Nanos lead = kDefaultLead) : origin_(std::chrono::steady_clock::now()), lead_(lead) {}
  bool is_virtual() const override { return false; }
  pc::Nanos catch_up(pc::Nanos now) override { return now; }
  pc::Nanos idle_until(pc::Nanos now, pc::Nanos until) override;
  void wake() override;

  // Any thread, never blocks: the trim to use from the next wait on.
  void request_trim(int32_t ppm) { requested_trim_.store(clamp_trim(ppm), std::memory_order_relaxed); }
  int32_t requested_trim() const { return requested_trim_.load(std::memory_order_relaxed); }
  // Any thread: the timeline stops (the PC holds still at its next wait)
  // until resumed, and then goes on from where it stopped.
  void set_paused(bool paused);
  // Before the machine starts, or on the machine's thread: no wait sleeps
  // longer than this (0: no limit), so that whoever runs on the machine's
  // time gets it regularly, unless `policy` lets it.
  void set_longest_sleep(pc::Nanos ns, SleepPolicy* policy = nullptr) {
    longest_sleep_ = ns;
    sleep_policy_ = policy;
  }
  // Before the machine starts: what bounds the timeline by the room its
  // output has (the sound card's ring), or null for nothing.
  void set_output_room(OutputRoom* room) { room_ = room; }
  // Host wake-ups so far (for the benchmark's notes).
  int64_t sleeps() const { return sleeps_.load(std::memory_order_relaxed); }
  // Waits that first waited for room, and the longest such wait.
  int64_t room_waits() const { return room_waits_.load(std::memory_order_relaxed); }
  pc::Nanos longest_room_wait_ns() const { return longest_room_wait_.load(std::memory_order_relaxed); }
  // How often a wait for room looks again (the card takes a buffer every
  // 10 ms; nothing wakes the machine when it does).
  static constexpr pc::Nanos kRoomPollNs = 2'000'000;

 private:
  pc::Nanos host_now() const;
  std::chrono::steady_clock::time_point origin_;
  const pc::Nanos lead_;
  pc::Nanos longest_sleep_ = 0;
  SleepPolicy* sleep_policy_ = nullptr;
  OutputRoom* room_ = nullptr;
  std::atomic<int64_t> room_waits_{0};
  std::atomic<pc::Nanos> longest_room_wait_{0};
  PaceMap map_;  // machine thread only
  std::atomic<int32_t> requested_trim_{0};
  std::atomic<int64_t> sleeps_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
  bool paused_ = false;  // under mutex_
  // Machine thread: where the timeline stands while it is held.
  bool holding_ = false;
  pc::Nanos held_at_ = 0;
};

}  // namespace desktop
