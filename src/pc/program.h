// A program for the emulated PC, handed to it as a cartridge is handed to a
// console: three entry points, and the PC runs it the way DOS would.
#pragma once
#include <optional>

#include "pc/timeline.h"
#include "pc/types.h"

namespace pc {

struct Program {
  // Puts every global of the program at its initial value, as loading it
  // afresh would.
  void (*load)() = nullptr;
  // The entry. Returns on the normal end (exit status 0); an early end throws
  // ProgramExit through DOS's program end.
  void (*main)() = nullptr;
  // The orderly shutdown after a stop from outside (Ctrl-C, Ctrl-Break, a
  // window closed, a signal): gives back whatever the program installed.
  void (*stop)() = nullptr;
};

struct RunOutcome {
  int status = 0;                     // the program's exit status
  std::optional<StopReason> stopped;  // set when a stop from outside ended it
  Nanos stopped_at = kNever;          // when the program began its shutdown for it
};

}  // namespace pc
