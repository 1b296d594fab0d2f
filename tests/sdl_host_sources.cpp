// The desktop host's pure pieces, compiled into the unit tests: the kelvra
// executable builds them with SDL, but none of them needs SDL, so the tests
// reach them without a window.
#include "platform/sdl/frame_slot.cpp"
#include "platform/sdl/keymap.cpp"
#include "platform/sdl/paced_clock.cpp"
#include "platform/sdl/screenshot.cpp"
