/*
 * Formats the progress line and redraws it over itself on the terminal. update() stores each time
 * but draws only when the last drawing is old enough; finish() draws the stored time regardless,
 * so the final line is current even if the last update was skipped.
 */
#include "recording/progress.h"

#include <algorithm>

namespace recording {

namespace {
constexpr int kBarWidth = 24;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
}  // namespace

std::string progress_line(pc::Nanos done, pc::Nanos total, double speed) {
  char text[160];
  const double done_s = static_cast<double>(done) / 1e9;
  if (total <= 0) {
    std::snprintf(text, sizeof text, "recording %7.1f s  %5.1fx real time", done_s, speed);
    return text;
  }
  // A show running past its expected length stretches the total with it, so the bar stays full and
  // the count of dashes below cannot go negative.
  const pc::Nanos shown_total = std::max(total, done);
  // Rounded down: 12.3 s of 75.1 s gives 3 marks of 24.
  const int filled = static_cast<int>(static_cast<__int128>(done) * kBarWidth / shown_total);
  const std::string bar = std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBarWidth - filled), '-');
  std::snprintf(text, sizeof text, "recording %7.1f s of %.1f s  [%s]  %5.1fx real time", done_s,
                static_cast<double>(shown_total) / 1e9, bar.c_str(), speed);
  return text;
}

ProgressBar::ProgressBar(std::FILE* to, pc::Nanos total)
    : to_(to), total_(total), start_(std::chrono::steady_clock::now()), last_draw_(start_) {}

void ProgressBar::update(pc::Nanos done) {
  done_ = done;
  const auto now = std::chrono::steady_clock::now();
  // The first update draws at once, since drawn_ is still false.
  if (drawn_ && now - last_draw_ < kRedrawEvery) return;
  last_draw_ = now;
  draw(done);
}

void ProgressBar::draw(pc::Nanos done) {
  const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double speed = wall_s > 0 ? static_cast<double>(done) / 1e9 / wall_s : 0.0;
  // The carriage return goes back to the line's start, and the escape sequence erases what a
  // longer earlier line left behind.
  std::fprintf(to_, "\r%s\x1b[K", progress_line(done, total_, speed).c_str());
  std::fflush(to_);
  drawn_ = true;
}

void ProgressBar::finish() {
  draw(done_);
  std::fputc('\n', to_);
  std::fflush(to_);
}

}  // namespace recording
