// The sound card: opened once at start-up and kept until the end (mode
// changes never touch it). It stays paused until the ring first holds the
// start latency's worth of the PC's own frames; its callback only pulls from
// the ring and sets the clock's trim, so it never waits on the machine.
#pragma once
#include <SDL.h>

#include <array>
#include <atomic>
#include <string>

#include "hosts/sdl/audio_hold.h"
#include "hosts/sdl/paced_clock.h"
#include "pc/audio/audio_ring.h"

namespace sdl {

class SoundOut {
 public:
  explicit SoundOut(PacedClock& clock) : clock_(clock), hold_(kRingTargetFrames) {}
  ~SoundOut() { close(); }
  SoundOut(const SoundOut&) = delete;
  SoundOut& operator=(const SoundOut&) = delete;

  // False (with the reason) when there is no sound card to open.
  bool open(std::string& why);
  // Machine thread, once: the ring holds the start latency.
  void start();
  // Any thread: the card stops taking frames (the ring keeps them), and
  // takes them again.
  void set_paused(bool paused);
  // Any thread: the gain the window's volume gives the PC's sound.
  void set_gain(double gain) { gain_.store(static_cast<float>(gain), std::memory_order_relaxed); }
  void close();
  pc::audio::AudioRing& ring() { return ring_; }
  const LatencyHold& hold() const { return hold_; }

 private:
  static void callback(void* user, Uint8* stream, int bytes);

  PacedClock& clock_;
  pc::audio::AudioRing ring_{kAudioRate / 5};  // 200 ms of room
  LatencyHold hold_;
  std::array<int16_t, 1024> skipped_{};  // where skipped frames go
  SDL_AudioDeviceID device_ = 0;
  std::atomic<bool> started_{false};
  std::atomic<float> gain_{1.0f};
};

}  // namespace sdl
