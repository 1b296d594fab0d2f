// The emulated PC's one timeline: signed 64-bit nanoseconds since power-on.
// Every device converts its own clock to and from it with integer arithmetic
// only, so a run is the same to the nanosecond however it is paced.
#pragma once
#include <cstdint>
#include <limits>

namespace pc {

using Nanos = int64_t;
constexpr Nanos kNever = std::numeric_limits<Nanos>::max();
constexpr Nanos kNanosPerSecond = 1'000'000'000;

// The latest time a host may name on the timeline: a key script's keys and
// its end, a recording's --from and --to, a screenshot's time. A week: a
// show left running that long replays headless in minutes, and every
// device's arithmetic is exact far beyond it (the sound's 48 kHz grid, the
// tightest, to about 48 years), so nothing on the way can overflow.
constexpr Nanos kLatestTime = 7LL * 24 * 3600 * kNanosPerSecond;

// The 8253/8254 input clock.
constexpr int64_t kPitHz = 1'193'182;

// Nanosecond at which PIT input clock number `clocks` begins (rounded up, so
// that a count of clocks computed from the result gives `clocks` back).
constexpr Nanos pit_clocks_to_ns(int64_t clocks) {
  return static_cast<Nanos>((static_cast<__int128>(clocks) * kNanosPerSecond + kPitHz - 1) / kPitHz);
}
// PIT input clocks elapsed by `t`.
constexpr int64_t ns_to_pit_clocks(Nanos t) {
  return static_cast<int64_t>(static_cast<__int128>(t) * kPitHz / kNanosPerSecond);
}

// VGA timing of modes 03h and 13h: a 25.175 MHz dot clock, 800 dots per line,
// 449 lines per frame, so 70.086 frames per second. 25.175 MHz is 1007/40000
// dots per nanosecond.
constexpr int64_t kDotsPerLine = 800;
constexpr int64_t kLinesPerFrame = 449;
constexpr int64_t kDotsPerFrame = kDotsPerLine * kLinesPerFrame;
constexpr int64_t kVisibleLines = 400;
constexpr int64_t kVisibleDots = 640;
// Vertical sync (the retrace bit of Input Status #1) covers lines 412 and 413.
constexpr int64_t kRetraceStartLine = 412;
constexpr int64_t kRetraceLines = 2;

constexpr int64_t ns_to_dots(Nanos t) {
  return static_cast<int64_t>(static_cast<__int128>(t) * 1007 / 40000);
}
// First nanosecond at which dot number `dots` has begun.
constexpr Nanos dots_to_ns(int64_t dots) {
  return static_cast<Nanos>((static_cast<__int128>(dots) * 40000 + 1006) / 1007);
}

// Start of the vertical retrace of frame `frame` (frame 0 begins at power-on).
constexpr Nanos retrace_start_ns(int64_t frame) {
  return dots_to_ns(frame * kDotsPerFrame + kRetraceStartLine * kDotsPerLine);
}
constexpr Nanos retrace_end_ns(int64_t frame) {
  return dots_to_ns(frame * kDotsPerFrame + (kRetraceStartLine + kRetraceLines) * kDotsPerLine);
}
constexpr Nanos frame_start_ns(int64_t frame) { return dots_to_ns(frame * kDotsPerFrame); }
constexpr int64_t frame_at(Nanos t) { return ns_to_dots(t) / kDotsPerFrame; }

// Length of `frames` whole frames, for "+Nf" in key scripts.
constexpr Nanos frames_to_ns(int64_t frames) { return dots_to_ns(frames * kDotsPerFrame); }

}  // namespace pc
