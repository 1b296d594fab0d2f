// The program's entry and its life cycle as the hosts see it.
#pragma once

namespace show {
// The program's entry. Returns on the normal end (exit status 0); every
// early end throws pc::ProgramExit through DOS's program end.
void main();
}  // namespace show

// Puts every global of the program at its initial value, as loading the
// program afresh would.
void program_load();

// The orderly shutdown after a stop from outside (Ctrl-C, Ctrl-Break, a
// window closed, a signal): removes whatever the program installed and
// corrects the clock, gives back the text screen, then ends the program.
void stop_shutdown();
