/*
 * Blocks a set of signals and has one thread take them with sigwait, passing each to a pure
 * decision function. Construct it before other threads start, since they inherit the blocked mask;
 * start and finish then bracket the watcher's life.
 */
#include "hosts/desktop/signal_watch.h"

#include <pthread.h>

namespace desktop {

int watcher_wake_signal() { return SIGRTMIN; }

SignalAction signal_action(int sig, bool finishing) {
  if (sig == SIGINT || sig == SIGTERM) return SignalAction::Stop;
  if (sig == watcher_wake_signal() && finishing) return SignalAction::End;
  return SignalAction::Swallow;
}

SignalWatch::SignalWatch() {
  sigemptyset(&set_);
  for (int sig : {SIGINT, SIGTERM, SIGUSR1, watcher_wake_signal()}) sigaddset(&set_, sig);
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void SignalWatch::start(std::function<void()> stop) {
  thread_ = std::thread([this, stop = std::move(stop)] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set_, &sig) != 0) continue;
      switch (signal_action(sig, finishing_.load())) {
        case SignalAction::End: return;
        case SignalAction::Swallow: break;
        case SignalAction::Stop: {
          int none = 0;
          // Swaps only while the value is still 0, so a later signal calls stop again but leaves
          // the first one recorded.
          caught_.compare_exchange_strong(none, sig);
          if (stop) stop();
          break;
        }
      }
    }
  });
}

void SignalWatch::finish() {
  if (!thread_.joinable()) return;
  // The flag must be set before the signal goes out, or the watcher could swallow its wake-up and
  // join would wait forever.
  finishing_.store(true);
  pthread_kill(thread_.native_handle(), watcher_wake_signal());
  thread_.join();
}

}  // namespace desktop
