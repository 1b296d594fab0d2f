// What reaches the PC from its host: keys typed in a window (from any
// thread), keys typed by a script at given times, and requests to stop.
#pragma once
#include "pc/internal.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "pc/clock.h"
#include "pc/keys.h"
#include "pc/timeline.h"
#include "pc/types.h"

namespace pc {

class HostLink {
 public:
  explicit HostLink(Clock& clock) : clock_(clock) {}

  // Any thread: a key typed on the host. The machine takes it at its next
  // sync and types it a nanosecond later, as a script would.
  void host_key(const KeyStroke& key);
  // Any thread: the host asks the program to end (its window was closed, a
  // signal came), on the same way as its keys, so that a script can repeat
  // the moment.
  void host_stop(HostCode code);
  // Any thread: asks the program to end through its orderly shutdown at its
  // next waiting point. The first reason asked for is the one kept.
  void request_stop(StopReason reason);
  bool stop_requested() const { return stop_.load() != kNoStop; }
  std::optional<StopReason> stop_reason() const;

  // Machine thread: the keys and stops from the host since the last call.
  std::vector<KeyStroke> take_host_keys();
  // Machine thread: throws StopRequest once a stop was asked, the first time
  // only; the program's shutdown then runs to its end.
  void check_stop();
  bool stopping() const { return stopping_; }

  // A script's keys, in time order, the time its last delay reaches (input
  // may come until then, even after its last key), and the host's code for
  // the stop once the program waits for a key after that.
  void set_script(std::vector<ScriptedKey> keys, Nanos end, HostCode when_run_out);
  HostCode when_run_out() const { return when_run_out_; }
  // Machine thread: one more key for the script, after those of its time.
  void add_scripted(const ScriptedKey& key);
  bool script_pending() const { return !script_.empty() || !end_passed_; }
  Nanos next_scripted_time() const;
  // Machine thread: the script's keys due at or before `t`.
  std::vector<KeyStroke> take_scripted(Nanos t);

 private:
  // A stop reason packed into one atomic word: kind, then the host's code.
  static constexpr int kNoStop = -1;
  static int pack(StopReason r) { return (static_cast<int>(r.kind) << 8) | static_cast<int>(r.host); }
  static StopReason unpack(int v) {
    return StopReason{static_cast<StopReason::Kind>(v >> 8), static_cast<HostCode>(v & 0xFF)};
  }

  Clock& clock_;
  std::mutex mutex_;
  std::deque<KeyStroke> host_keys_;
  std::atomic<bool> keys_waiting_{false};
  std::atomic<int> stop_{kNoStop};
  bool stopping_ = false;
  std::deque<ScriptedKey> script_;
  Nanos script_end_ = 0;
  bool end_passed_ = true;
  HostCode when_run_out_{};
};

}  // namespace pc
