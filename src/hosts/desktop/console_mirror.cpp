#include "hosts/desktop/console_mirror.h"

#include <cerrno>
#include <cstring>

namespace desktop {

void ConsoleMirror::write(const char* text, size_t length) {
  if (stopped_) return;
  errno = 0;
  // Flushed at once: on a terminal each text shows when it is printed.
  if (std::fwrite(text, 1, length, to_) == length && std::fflush(to_) == 0) return;
  stopped_ = true;
  const std::string why = errno ? std::strerror(errno) : "a write failed";
  if (notice_) notice_("the console's text no longer reaches standard output (" + why + "); the show goes on");
}

}  // namespace desktop
