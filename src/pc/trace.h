// The run's trace: JSON Lines, one event per line, each with "t" (timeline
// nanoseconds) and "ev". Written only when a host asks for it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "pc/timeline.h"

namespace pc {

class Trace {
 public:
  // Takes ownership of an open stream (closed on destruction), or with
  // `owned` false writes to one that its owner closes (a file written whole
  // by its host).
  explicit Trace(std::FILE* stream, bool owned = true) : stream_(stream), owned_(owned) {}
  ~Trace();
  // Writes out what is held back and closes the stream (or leaves it to its
  // owner). False, with the reason in `error`, when any write of the trace
  // failed (a full disk, a closed pipe): the file is then incomplete.
  bool close(std::string& error);
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  void port_out(Nanos t, uint16_t port, uint8_t value);
  void retrace(Nanos t, int64_t frame);

  // A general event, built field by field and written when it goes out of scope.
  class Event {
   public:
    Event(Trace& trace, Nanos t, std::string_view ev);
    ~Event();
    Event& field(std::string_view name, int64_t value);
    Event& field(std::string_view name, std::string_view value);
    Event& field(std::string_view name, const char* value) { return field(name, std::string_view(value)); }
    Event& flag(std::string_view name, bool value);

   private:
    Trace& trace_;
    std::string line_;
  };
  Event event(Nanos t, std::string_view ev) { return Event(*this, t, ev); }

 private:
  friend class Event;
  std::FILE* stream_;
  bool owned_ = true;
};

// JSON string escaping for trace fields.
void append_json_string(std::string& out, std::string_view text);

}  // namespace pc
