// The window's start-up taken apart, for whoever measures it
// (KELVRA_STARTUP_TIMES=1): how long each step on the way to the first
// picture took, and when the PC's first frame was ready for it. Times count
// from the desktop's making (just before its clock starts), a fraction of a
// millisecond after main; loading the program's libraries comes before.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace desktop {

class StartupTimes {
 public:
  using Clock = std::chrono::steady_clock;
  StartupTimes() : origin_(Clock::now()), last_(origin_) {}

  // Window's thread: the step `name` has just ended.
  void step(const char* name) {
    const Clock::time_point now = Clock::now();
    steps_.push_back({name, ms(now - last_)});
    last_ = now;
  }
  // Machine's thread, at every frame it hands over: the first one counts.
  void frame_ready() {
    int64_t none = -1;
    first_frame_ns_.compare_exchange_strong(none, (Clock::now() - origin_).count(), std::memory_order_relaxed);
  }
  // "display 7.0 ms, machine 0.3 ms, ...; the PC's first frame ready 7.4 ms
  // in, the first picture 13.5 ms in"
  std::string line() const {
    std::string out;
    char part[96];
    double total = 0;
    for (const Step& s : steps_) {
      std::snprintf(part, sizeof part, "%s%s %.1f ms", out.empty() ? "" : ", ", s.name, s.ms);
      out += part;
      total += s.ms;
    }
    const int64_t frame_ns = first_frame_ns_.load(std::memory_order_relaxed);
    if (frame_ns >= 0) {
      std::snprintf(part, sizeof part, "; the PC's first frame ready %.1f ms in", static_cast<double>(frame_ns) / 1e6);
      out += part;
    }
    std::snprintf(part, sizeof part, "; all %.1f ms", total);
    return out + part;
  }

 private:
  struct Step {
    const char* name;
    double ms;
  };
  static double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
  Clock::time_point origin_;
  Clock::time_point last_;
  std::vector<Step> steps_;
  std::atomic<int64_t> first_frame_ns_{-1};
};

}  // namespace desktop
