// The recording's progress on a terminal: the show's time done of the
// script's length and the speed as a multiple of real time, on one line
// that is rewritten in place.
#pragma once
#include <chrono>
#include <cstdio>
#include <string>

#include "pc/timeline.h"

namespace recording {

// "recording   12.3 s of 75.1 s  [######------]  14.2x real time";
// without a length (total 0) only the time done and the speed.
std::string progress_line(pc::Nanos done, pc::Nanos total, double speed);

class ProgressBar {
 public:
  // `total`: the script's length (or the cut), 0 when unknown.
  ProgressBar(std::FILE* to, pc::Nanos total);
  // The show has reached `done` (rewritten at most ten times a second).
  void update(pc::Nanos done);
  // The last state, and the line ended.
  void finish();

 private:
  void draw(pc::Nanos done);
  std::FILE* to_;
  pc::Nanos total_;
  pc::Nanos done_ = 0;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace recording
