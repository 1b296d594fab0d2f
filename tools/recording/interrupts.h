// SIGINT, SIGTERM and SIGHUP while a recording is made. The first asks the
// recording to end where the show has got to: the file is finished up to
// there and put in place. A second asks it to stop at once: the encoder is
// killed and what was written is removed. A third ends the tool as the
// signal would.
#pragma once
#include <sys/types.h>

#include <string>

namespace recording {

class Interrupts {
 public:
  Interrupts();   // catches the three signals
  ~Interrupts();  // and gives them back as they were
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  // The first signal that came, 0 while none has.
  int first() const;
  int count() const;

  // The encoder's process, killed by a second signal (0: none).
  static void set_encoder(pid_t pid);
};

// "SIGINT", "SIGTERM", "SIGHUP".
std::string signal_name(int signal);
// The status a program ended by a signal exits with: 128 + its number
// (130 after SIGINT, 143 after SIGTERM).
constexpr int exit_status_after(int signal) { return 128 + signal; }

}  // namespace recording
