/*
 * Turns events into one-line JSON objects on a stream. Two fixed shapes are printed directly,
 * while a general event grows in a string inside Event, whose destructor writes the finished line.
 * Both ways test the stream pointer that close() sets to null, so events after it are dropped.
 * Only close() reports failed writes; the destructor just closes an owned stream.
 */
#include "pc/trace.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace pc {

Trace::~Trace() {
  if (stream_ && owned_) std::fclose(stream_);
}

bool Trace::close(std::string& error) {
  if (!stream_) return true;
  // The stream keeps its error flag from the first failed write on.
  errno = 0;
  const bool flushed = std::fflush(stream_) == 0;
  const int flush_errno = errno;
  const bool clean = !std::ferror(stream_);
  const bool closed = !owned_ || std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (flushed && clean && closed) return true;
  // The flush's errno comes first, then the one fclose left. With neither set, the failure was an
  // earlier write whose errno is gone, hence the general text.
  error = flush_errno ? std::strerror(flush_errno) : errno ? std::strerror(errno) : "a write failed";
  return false;
}

void Trace::port_out(Nanos t, uint16_t port, uint8_t value) {
  if (!stream_) return;
  std::fprintf(stream_, "{\"t\":%" PRId64 ",\"ev\":\"out\",\"port\":%u,\"value\":%u}\n", t, port, value);
}

void Trace::retrace(Nanos t, int64_t frame) {
  if (!stream_) return;
  std::fprintf(stream_, "{\"t\":%" PRId64 ",\"ev\":\"retrace\",\"frame\":%" PRId64 "}\n", t, frame);
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// The object is left open after "ev", so each later field starts with its own comma and the
// destructor adds the closing brace.
Trace::Event::Event(Trace& trace, Nanos t, std::string_view ev) : trace_(trace) {
  line_ = "{\"t\":" + std::to_string(t) + ",\"ev\":";
  append_json_string(line_, ev);
}

Trace::Event::~Event() {
  if (!trace_.stream_) return;
  line_ += "}\n";
  std::fwrite(line_.data(), 1, line_.size(), trace_.stream_);
}

Trace::Event& Trace::Event::field(std::string_view name, int64_t value) {
  line_ += ',';
  append_json_string(line_, name);
  line_ += ':';
  line_ += std::to_string(value);
  return *this;
}

Trace::Event& Trace::Event::field(std::string_view name, std::string_view value) {
  line_ += ',';
  append_json_string(line_, name);
  line_ += ':';
  append_json_string(line_, value);
  return *this;
}

Trace::Event& Trace::Event::flag(std::string_view name, bool value) {
  line_ += ',';
  append_json_string(line_, name);
  line_ += value ? ":true" : ":false";
  return *this;
}

}  // namespace pc
