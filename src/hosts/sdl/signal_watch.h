// SIGINT and SIGTERM are taken by a thread of our own, not by a handler, so
// that they can ask the machine for its orderly shutdown like any other stop.
// Every thread blocks them, so the watcher must exist before any other
// thread is started; SIGUSR1 tells the watcher to end.
#pragma once
#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

#include "pc/host_link.h"

namespace sdl {

class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch() { finish(); }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Each signal caught from now on asks `host` to stop, then calls `also`
  // (on the watcher's thread).
  void start(pc::HostLink& host, std::function<void()> also = {});
  void finish();
  // The first signal caught, 0 when none.
  int caught() const { return caught_.load(); }

 private:
  sigset_t set_;
  std::thread thread_;
  std::atomic<int> caught_{0};
};

}  // namespace sdl
