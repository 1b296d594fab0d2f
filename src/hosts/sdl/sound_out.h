// The sound card: SDL's sound is set up after the window's first picture;
// the card itself is opened at the PC's first sound (StartGate), closed once
// it has played two seconds of the PC's silence, opened again at its next
// sound, and closed at the end (mode changes never touch it), so a show
// that never sounds never holds it and a still picture in silence lets it
// go. Each time it stays paused until the ring holds the start latency's
// worth of the PC's own frames; its callback only pulls from the ring and
// sets the clock's trim, so it never waits on the machine. The clock wakes
// the machine at least every kLongestSleepNs, so the ring is fed, unless
// the PC's sound is silent.
#pragma once
#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "hosts/desktop/audio_hold.h"
#include "hosts/desktop/audio_ring.h"
#include "hosts/desktop/paced_clock.h"

namespace sdl {

class SoundOut {
 public:
  explicit SoundOut(desktop::PacedClock& clock) : clock_(clock), hold_(desktop::kRingTargetFrames) {}
  ~SoundOut() { close(); }
  SoundOut(const SoundOut&) = delete;
  SoundOut& operator=(const SoundOut&) = delete;

  // Window's thread, once: false (with the reason) when SDL has no sound at
  // all.
  bool init(std::string& why);
  // Window's thread, before the machine is joined: no init will come.
  void forgo();
  // Before the machine starts: the output to open by SDL's name for it
  // (kelvra --list-audio); empty for SDL's default.
  void set_device(std::string name) { device_name_ = std::move(name); }
  // Machine thread, at the PC's first sound and at its first after a
  // close; waits for init if it has not run yet. False when there is no
  // card to open, with the reason (none when init gave it already). A named
  // output that will not open gives way to the default, with `note` saying
  // so, and the default plays each time the card opens from then on.
  bool open(std::string& why, std::string& note);
  // Machine thread, after each open: the ring holds the start latency.
  void start();
  // Machine thread: the card has played the PC's silence long enough.
  void close_card();
  // Any thread: the card stops taking frames (the ring keeps them), and
  // takes them again.
  void set_paused(bool paused);
  // Any thread: the gain the window's volume gives the PC's sound.
  void set_gain(double gain) { gain_.store(static_cast<float>(gain), std::memory_order_relaxed); }
  // Before the machine starts: the machine may sleep through the mixer's
  // silence (QuietSleep), and the gate closes the card in it.
  void rest_while_silent(const pc::audio::Mixer& mixer, desktop::StartGate& gate);
  void close();
  desktop::AudioRing& ring() { return ring_; }
  const desktop::LatencyHold& hold() const { return hold_; }
  const desktop::AudioRing& ring() const { return ring_; }

 private:
  static void callback(void* user, Uint8* stream, int bytes);

  desktop::PacedClock& clock_;
  desktop::AudioRing ring_{desktop::kRingCapacityFrames};
  desktop::LatencyHold hold_;
  std::unique_ptr<desktop::QuietSleep> quiet_;
  // SDL's sound: set up by the window's thread, waited for by the machine's.
  enum class Setup { kPending, kUp, kNone };
  std::mutex setup_mutex_;
  std::condition_variable setup_done_;
  Setup setup_ = Setup::kPending;
  bool sdl_sound_up_ = false;  // window's thread
  std::string device_name_;    // machine's thread once it runs
  // The card's state: opened, started and closed on the machine's thread,
  // paused by the window's; never touched by the callback.
  std::mutex card_mutex_;
  SDL_AudioDeviceID device_ = 0;
  bool started_ = false;
  bool paused_ = false;
  std::atomic<float> gain_{1.0f};
};

}  // namespace sdl
