// The program's console text, copied byte for byte to standard output as it
// is printed. When a write fails (the reader of a pipe has gone, a full
// disk) the copy stops for good and one line says so: the show goes on in
// its window.
#pragma once
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace desktop {

class ConsoleMirror {
 public:
  ConsoleMirror(std::FILE* to, std::function<void(const std::string&)> notice)
      : to_(to), notice_(std::move(notice)) {}

  // From the machine's thread only.
  void write(const char* text, size_t length);
  bool stopped() const { return stopped_; }

 private:
  std::FILE* to_;
  std::function<void(const std::string&)> notice_;
  bool stopped_ = false;
};

}  // namespace desktop
