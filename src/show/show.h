// The show: the program's entry, and the program as the emulated PC runs it.
#pragma once
#include "pc/program.h"

namespace show {

// The program's entry. Returns on the normal end (exit status 0); every
// early end throws pc::ProgramExit through DOS's program end.
void main();

// The show handed to the PC: loading puts every global at its initial value;
// the stop is the orderly shutdown after a stop from outside, which removes
// whatever the show installed, corrects the clock and gives back the text
// screen.
const pc::Program& program();

}  // namespace show
