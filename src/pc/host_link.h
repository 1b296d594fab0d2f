// What reaches the PC from its host: keys typed in a window (from any
// thread), keys typed by a script at given times, and requests to stop.
#pragma once
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "pc/clock.h"
#include "pc/timeline.h"
#include "pc/types.h"

namespace pc {

// A key as the BIOS keyboard handler stores it.
struct KeyStroke {
  uint8_t scan = 0;
  uint8_t ascii = 0;
  enum Special : uint8_t { None, CtrlC, CtrlBreak } special = None;
};

// A key a script types at a given time.
struct ScriptedKey {
  Nanos at = 0;
  KeyStroke key;
};

class HostLink {
 public:
  explicit HostLink(Clock& clock) : clock_(clock) {}

  // Any thread: a key typed on the host, stored at the machine's next sync.
  void host_key(const KeyStroke& key);
  // Any thread: asks the program to end through its orderly shutdown. The
  // first reason asked for is the one kept.
  void request_stop(StopReason reason);
  bool stop_requested() const { return stop_reason_.load() >= 0; }

  // Machine thread: the keys typed since the last call.
  std::vector<KeyStroke> take_host_keys();
  // Machine thread: throws StopRequest once a stop was asked, the first time
  // only; the program's shutdown then runs to its end.
  void check_stop();
  bool stopping() const { return stopping_; }

  // A script's keys, in time order.
  void set_script(std::vector<ScriptedKey> keys);
  bool script_pending() const { return !script_.empty(); }
  Nanos next_scripted_time() const { return script_.empty() ? kNever : script_.front().at; }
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
};

}  // namespace pc
