/*
 * Counts SIGINT, SIGTERM and SIGHUP in process-wide atomics, which the handler writes and the
 * recording polls through an Interrupts object. The second signal kills the encoder and restores
 * the default actions, so that the next one ends the process. Two objects must not overlap: the
 * later would clear the counts and save on_signal as the action to restore.
 */
#include "recording/interrupts.h"

#include <signal.h>

#include <atomic>

namespace recording {

namespace {

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> first_signal{0};
std::atomic<int> signals{0};
std::atomic<pid_t> encoder{0};
struct sigaction saved[sizeof kCaught / sizeof kCaught[0]];

// Only what is safe in a signal handler: atomics, kill and sigaction.
void on_signal(int signal) {
  int none = 0;
  first_signal.compare_exchange_strong(none, signal);
  if (signals.fetch_add(1) + 1 < 2) return;
  // The test for a positive pid matters: kill with 0 would signal the tool's whole process group.
  if (const pid_t pid = encoder.load(); pid > 0) ::kill(pid, SIGKILL);
  struct sigaction by_default{};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  for (int s : kCaught) ::sigaction(s, &by_default, nullptr);
}

}  // namespace

Interrupts::Interrupts() {
  // Cleared before the handler is installed, or a signal arriving in between would be forgotten.
  first_signal = 0;
  signals = 0;
  struct sigaction catcher{};
  catcher.sa_handler = on_signal;
  sigemptyset(&catcher.sa_mask);
  catcher.sa_flags = SA_RESTART;
  for (size_t i = 0; i < sizeof kCaught / sizeof kCaught[0]; ++i) ::sigaction(kCaught[i], &catcher, &saved[i]);
}

Interrupts::~Interrupts() {
  for (size_t i = 0; i < sizeof kCaught / sizeof kCaught[0]; ++i) ::sigaction(kCaught[i], &saved[i], nullptr);
}

int Interrupts::first() const { return first_signal.load(); }
int Interrupts::count() const { return signals.load(); }
void Interrupts::set_encoder(pid_t pid) { encoder.store(pid); }

std::string signal_name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
  }
  return "signal " + std::to_string(signal);
}

}  // namespace recording
