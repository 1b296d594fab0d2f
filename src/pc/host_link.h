// What reaches the PC from its host: keys typed in a window (from any
// thread), keys typed by a script at given times, and requests to stop.
#pragma once
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "pc/clock.h"
#include "pc/timeline.h"
#include "pc/types.h"

namespace pc {

// A key as the BIOS keyboard handler stores it. Ctrl-C and Ctrl-Break are
// what DOS and the BIOS act on; HostClose and Signal are no keys at all but
// the host's requests to stop, carried on the keys' way so that they reach
// the program at a time a script can name.
struct KeyStroke {
  uint8_t scan = 0;
  uint8_t ascii = 0;
  enum Special : uint8_t { None, CtrlC, CtrlBreak, HostClose, Signal } special = None;
  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// A key a script types at a given time.
struct ScriptedKey {
  Nanos at = 0;
  KeyStroke key;
};

class HostLink {
 public:
  explicit HostLink(Clock& clock) : clock_(clock) {}

  // Any thread: a key typed on the host. The machine takes it at its next
  // sync and types it a nanosecond later, as a script would.
  void host_key(const KeyStroke& key);
  // Any thread: the host asks the program to end (its window was closed, a
  // signal came), on the same way as its keys, so that a script can repeat
  // the moment. `reason` is HostClose or Signal.
  void host_stop(StopReason reason);
  // Machine thread (or a host with no program running): asks the program to
  // end through its orderly shutdown at its next waiting point. The first
  // reason asked for is the one kept.
  void request_stop(StopReason reason);
  bool stop_requested() const { return stop_reason_.load() >= 0; }
  std::optional<StopReason> stop_reason() const;

  // Machine thread: the keys and stops from the host since the last call.
  std::vector<KeyStroke> take_host_keys();
  // Machine thread: throws StopRequest once a stop was asked, the first time
  // only; the program's shutdown then runs to its end.
  void check_stop();
  bool stopping() const { return stopping_; }

  // A script's keys, in time order, and the time its last delay reaches
  // (input may come until then, even after its last key).
  void set_script(std::vector<ScriptedKey> keys, Nanos end = 0);
  // Machine thread: one more key for the script, after those of its time.
  void add_scripted(const ScriptedKey& key);
  bool script_pending() const { return !script_.empty() || !end_passed_; }
  Nanos next_scripted_time() const;
  // Machine thread: the script's keys due at or before `t`.
  std::vector<KeyStroke> take_scripted(Nanos t);

 private:
  Clock& clock_;
  std::mutex mutex_;
  std::deque<KeyStroke> host_keys_;
  std::atomic<bool> keys_waiting_{false};
  std::atomic<int> stop_reason_{-1};
  bool stopping_ = false;
  std::deque<ScriptedKey> script_;
  Nanos script_end_ = 0;
  bool end_passed_ = true;
};

}  // namespace pc
