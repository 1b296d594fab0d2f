/*
 * Blocks the signals in the constructor, then collects them with sigwait on one thread, which
 * loops until SIGUSR1 ends it.
 */
#include "hosts/sdl/signal_watch.h"

#include <pthread.h>

namespace sdl {

SignalWatch::SignalWatch() {
  sigemptyset(&set_);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGTERM);
  sigaddset(&set_, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

void SignalWatch::start(pc::HostLink& host, std::function<void()> also) {
  thread_ = std::thread([this, &host, also = std::move(also)] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set_, &sig) != 0 || sig == SIGUSR1) return;
      int none = 0;
      // Swaps only from 0: SIGINT followed by SIGTERM leaves SIGINT.
      caught_.compare_exchange_strong(none, sig);
      host.host_stop(pc::StopReason::Signal);
      if (also) also();
    }
  });
}

void SignalWatch::finish() {
  // Never started or already joined: nothing to do.
  if (!thread_.joinable()) return;
  pthread_kill(thread_.native_handle(), SIGUSR1);
  thread_.join();
}

}  // namespace sdl
