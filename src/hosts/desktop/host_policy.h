// The desktop host's decisions that need neither SDL nor a running machine,
// so that a table test can walk them.
#pragma once
#include <ctime>
#include <string>

#include "hosts/keys/key_script.h"
#include "pc/hooks.h"
#include "pc/types.h"

namespace desktop {

// The desktop's codes for the stops it asks of the PC. A closed window is
// the key script's "stop", so that the session's script ends its replay the
// same way; a signal has a code of its own (a key log writes it "stop" too).
constexpr pc::HostCode kWindowClosed = keys::kStopKey;
constexpr pc::HostCode kSignalStop{2};

// A picture that waits for a key does not change: once a frame after the
// program's last operation has been shown, no more are taken until the
// program acts again. Text mode keeps its frames for the blinking cursor.
bool pause_frames_while_waiting(const pc::FrameWait& wait);

// The PC's clock at power-on from the host's local date and time, as a PC's
// battery clock would have it. False (the PC keeps its default) for a year
// DOS cannot hold (1980 to 2107).
bool start_clock_from(const std::tm& local, pc::DosDate& date, pc::DosTime& time);

// SDL falls back to drivers that show nothing when no display server
// answers; a window there would be a show nobody sees. A driver asked for by
// name (SDL_VIDEODRIVER) is taken as asked.
bool shows_on_a_display(const char* driver, const char* asked_driver);

// Where no Wayland compositor can be reached at all (no absolute
// WAYLAND_DISPLAY, and no XDG_RUNTIME_DIR to find one in), SDL would still
// try its Wayland driver, and the Wayland library would print a line of its
// own ("XDG_RUNTIME_DIR is invalid or not set") before kelvra's. The drivers
// SDL is to try instead, in its own order less Wayland; "" to leave SDL's
// choice alone (Wayland reachable, or a driver asked for by name).
std::string video_drivers_to_try(const char* asked_driver, const char* wayland_display, const char* xdg_runtime_dir);

}  // namespace desktop
