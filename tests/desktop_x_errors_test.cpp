// The window's thread is woken through a second connection to the X server;
// a wake-up that arrives after the window has gone must not end kelvra with
// X's default "X Error of failed request" and status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "hosts/desktop/x_errors.h"

// After everything else: the X headers define None, Bool and Status.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

TEST(LateWakeups, OnlyAnEventThatFoundNoWindowIsQuiet) {
  struct Case {
    int error_code;
    int request_code;
    bool quiet;
  };
  const Case cases[] = {
      {BadWindow, X_SendEvent, true},
      {BadWindow, X_MapWindow, false},
      {BadWindow, X_GetWindowAttributes, false},
      {BadValue, X_SendEvent, false},
      {BadAccess, X_SendEvent, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(desktop::x_error_is_a_late_wakeup(c.error_code, c.request_code), c.quiet)
        << "error " << c.error_code << " on request " << c.request_code;
  }
}

// In a child process (X's default answer ends the process): a window made
// and destroyed on one connection, then a request naming it on another, as
// the wake-up goes. The child's status says whether it came through.
int child_status(bool quiet, int request) {
  const pid_t child = fork();
  if (child == 0) {
    if (quiet && !desktop::quiet_late_wakeups()) _exit(3);
    Display* window_side = XOpenDisplay(nullptr);
    Display* waker = XOpenDisplay(nullptr);
    if (!window_side || !waker) _exit(4);
    const Window window = XCreateSimpleWindow(window_side, DefaultRootWindow(window_side), 0, 0, 8, 8, 0, 0, 0);
    XSync(window_side, False);
    XDestroyWindow(window_side, window);
    XSync(window_side, False);
    if (request == X_SendEvent) {
      XEvent wake{};
      wake.xclient.type = ClientMessage;
      wake.xclient.window = window;
      wake.xclient.format = 32;
      XSendEvent(waker, window, False, NoEventMask, &wake);
    } else {
      XMapWindow(waker, window);
    }
    XSync(waker, False);  // the server's error, if any, is answered here
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(LateWakeups, AWakeupAfterTheWindowHasGoneLeavesTheProgramRunning) {
  Display* display = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
  if (!display) GTEST_SKIP() << "needs an X display (ctest runs this in Xvfb as late_wakeups_in_xvfb)";
  // Held open until the children are done: a server that resets as its last
  // client leaves would refuse the next child while it resets.
  EXPECT_EQ(child_status(false, X_SendEvent), 1) << "X's own answer ends the process";
  EXPECT_EQ(child_status(true, X_SendEvent), 0) << "a late wake-up is quiet";
  EXPECT_EQ(child_status(true, X_MapWindow), 1) << "any other error still ends it as before";
  XCloseDisplay(display);
}

}  // namespace
