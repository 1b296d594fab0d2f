#include "pc/program.h"

#include "pc/audio/audio_out.h"
#include "pc/machine.h"

namespace pc {

namespace {

// A program that returns from its entry ends with status 0, as DOS's
// program end after main.
void note_normal_end(Machine& m) {
  if (m.trace()) m.trace()->event(m.op_time(), "dos").field("fn", "exit").field("status", int64_t{0});
}

}  // namespace

RunOutcome run_program(Machine& m, const Program& program) {
  set_current_machine(&m);
  RunOutcome outcome;
  program.load();
  try {
    program.main();
    note_normal_end(m);
  } catch (const ProgramExit& e) {
    outcome.status = e.status;
  } catch (const StopRequest& stop) {
    outcome.stopped = stop.reason;
    outcome.stopped_at = m.now();
    try {
      program.stop();
      note_normal_end(m);
    } catch (const ProgramExit& e) {
      outcome.status = e.status;
    }
  }
  m.dos.close_all();
  if (m.audio()) m.audio()->advance(m.now());
  return outcome;
}

}  // namespace pc
