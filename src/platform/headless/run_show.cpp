/*
 * Runs the program once and turns its ways of ending, a return, an exit or an outside stop, into a
 * RunOutcome.
 */
#include "platform/headless/run_show.h"

#include "show/show.h"

namespace pc {

RunOutcome run_show(Machine& m) {
  set_current_machine(&m);
  RunOutcome outcome;
  program_load();
  try {
    show::main();
    if (m.trace) m.trace->event(m.op_time(), "dos").field("fn", "exit").field("status", int64_t{0});
  } catch (const ProgramExit& e) {
    outcome.status = e.status;
  } catch (const StopRequest& stop) {
    outcome.stopped = stop.reason;
    // Handlers of one try don't catch what another of them throws, so an exit raised by the
    // shutdown needs its own try.
    try {
      stop_shutdown();
      if (m.trace) m.trace->event(m.op_time(), "dos").field("fn", "exit").field("status", int64_t{0});
    } catch (const ProgramExit& e) {
      outcome.status = e.status;
    }
  }
  m.dos.close_all();
  if (m.audio) m.audio->advance(m.now());
  return outcome;
}

}  // namespace pc
