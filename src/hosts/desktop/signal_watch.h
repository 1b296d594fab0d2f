// SIGINT and SIGTERM are taken by a thread of our own, not by a handler, so
// that they can ask the show for its orderly shutdown like any other stop.
// Every thread blocks them, so the watcher must exist before any other
// thread is started.
//
// The watcher ends only when its owner says so: the owner sets a flag and
// then sends it a real-time signal. The same signal from outside finds the
// flag unset and is swallowed, as SIGUSR1 is, so no signal from outside can
// end the watcher and leave SIGINT and SIGTERM blocked with nobody to take
// them, nor end the show without its orderly end.
#pragma once
#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace desktop {

// What the watcher does with a signal it has taken.
enum class SignalAction {
  Stop,     // ask for the orderly shutdown
  End,      // the owner's wake-up: the watcher ends
  Swallow,  // anything else it waits for: nothing happens
};
SignalAction signal_action(int sig, bool finishing);

// The signal the owner wakes the watcher with.
int watcher_wake_signal();

class SignalWatch {
 public:
  // Blocks the signals on this thread, and ignores SIGPIPE for the whole
  // process: a closed standard output makes writes to it fail instead of
  // ending the show unannounced.
  SignalWatch();
  ~SignalWatch() { finish(); }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Each SIGINT or SIGTERM caught from now on calls `stop` (on the
  // watcher's thread), which asks the show to end.
  void start(std::function<void()> stop);
  void finish();
  // The first signal caught, 0 when none.
  int caught() const { return caught_.load(); }

 private:
  sigset_t set_;
  std::thread thread_;
  std::atomic<int> caught_{0};
  std::atomic<bool> finishing_{false};
};

}  // namespace desktop
