/*
 * Host input reaches the machine by two routes. Keys and queued stops wait under the mutex until
 * the machine thread drains them and gives them a time in the script. A direct stop request goes
 * into one atomic word, which check_stop turns into an exception. Both wake the clock.
 */
#include "pc/host_link.h"

#include <algorithm>

namespace pc {

void HostLink::host_key(const KeyStroke& key) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    host_keys_.push_back(key);
    keys_waiting_.store(true, std::memory_order_release);
  }
  clock_.wake();
}

void HostLink::host_stop(HostCode code) { host_key(KeyStroke{0, 0, KeyStroke::HostStop, code}); }

void HostLink::request_stop(StopReason reason) {
  int expected = kNoStop;
  stop_.compare_exchange_strong(expected, pack(reason));
  clock_.wake();
}

std::optional<StopReason> HostLink::stop_reason() const {
  const int stop = stop_.load();
  if (stop == kNoStop) return std::nullopt;
  return unpack(stop);
}

std::vector<KeyStroke> HostLink::take_host_keys() {
  std::vector<KeyStroke> keys;
  // Asked at every operation of the program: nothing waiting costs neither a lock nor an allocation.
  if (!keys_waiting_.load(std::memory_order_acquire)) return keys;
  std::lock_guard<std::mutex> lock(mutex_);
  keys.assign(host_keys_.begin(), host_keys_.end());
  host_keys_.clear();
  // Cleared under the lock: a key pushed between emptying the queue and a later store would sit
  // unseen until another arrived.
  keys_waiting_.store(false, std::memory_order_relaxed);
  return keys;
}

void HostLink::check_stop() {
  if (stopping_) return;
  const int stop = stop_.load();
  if (stop == kNoStop) return;
  // Set before the throw, so waiting points inside the program's shutdown pass.
  stopping_ = true;
  throw StopRequest{unpack(stop)};
}

void HostLink::set_script(std::vector<ScriptedKey> keys, Nanos end, HostCode when_run_out) {
  std::stable_sort(keys.begin(), keys.end(), [](const ScriptedKey& a, const ScriptedKey& b) { return a.at < b.at; });
  script_.assign(keys.begin(), keys.end());
  script_end_ = end;
  end_passed_ = false;
  when_run_out_ = when_run_out;
}

void HostLink::add_scripted(const ScriptedKey& key) {
  // Among keys at 5, 7, 7 and 9, a new one at 7 lands just before the 9.
  const auto after = std::upper_bound(script_.begin(), script_.end(), key.at,
                                      [](Nanos at, const ScriptedKey& k) { return at < k.at; });
  script_.insert(after, key);
}

Nanos HostLink::next_scripted_time() const {
  if (!script_.empty()) return script_.front().at;
  // With no keys left, the end still counts as a time, so a timer fires there and take_scripted
  // marks it passed.
  return end_passed_ ? kNever : script_end_;
}

std::vector<KeyStroke> HostLink::take_scripted(Nanos t) {
  std::vector<KeyStroke> due;
  while (!script_.empty() && script_.front().at <= t) {
    due.push_back(script_.front().key);
    script_.pop_front();
  }
  if (script_.empty() && t >= script_end_) end_passed_ = true;
  return due;
}

}  // namespace pc
