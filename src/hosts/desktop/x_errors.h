// The X server's answer to an event sent to a window that is gone.
//
// The machine's thread wakes the window's thread (waiting for events) with
// an event of SDL's own, sent through a second connection to the X server.
// When the show ends, the window can be destroyed on the first connection
// before the server has read that last wake-up from the second: the server
// then answers BadWindow, and X's default answer to any error is to end the
// process with status 1 -- a show that ended well reported as a failure.
#pragma once

namespace desktop {

// True for the one error that says only that an event found no window: the
// event had nobody to reach, and nothing else went wrong.
bool x_error_is_a_late_wakeup(int error_code, int request_code);

// Before SDL opens the display (SDL keeps the handler it finds and puts it
// back as it closes): every X error goes on to the handler that was there
// (X's default), except a late wake-up. False, with nothing changed, without
// an X display or X library.
bool quiet_late_wakeups();

}  // namespace desktop
