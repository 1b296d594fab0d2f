// Included first by every header of the board inside the emulated PC (the
// machine, its processor, memory, scheduler and port bus, the devices, the
// BIOS, DOS and the voice driver). Hosts reach the PC through
// pc/host_view.h, the program through pc/program_view.h; only the PC itself
// and the targets that link kelvra_pc_internal (the tests that look inside)
// see the board.
#pragma once
#ifndef KELVRA_PC_INTERNAL
#error "a header of the board inside the emulated PC: use pc/host_view.h or pc/program_view.h, or link kelvra_pc_internal"
#endif
