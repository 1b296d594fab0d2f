// Runs the show on a machine until the program ends, the way DOS would:
// load, enter, and on a stop from outside the orderly shutdown.
#pragma once
#include <optional>

#include "platform/machine.h"

namespace pc {

struct RunOutcome {
  int status = 0;                     // the program's exit status
  std::optional<StopReason> stopped;  // set when a stop from outside ended it
};

// Makes `m` current for the run.
RunOutcome run_show(Machine& m);

}  // namespace pc
