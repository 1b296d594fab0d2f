/*
 * Puts a filter in front of Xlib's error handler that drops one harmless error and hands on the
 * rest.
 */
#include "hosts/desktop/x_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

#include <cstdlib>

namespace desktop {

namespace {

bool installed = false;
XErrorHandler next_handler = nullptr;

int filter(Display* display, XErrorEvent* error) {
  if (x_error_is_a_late_wakeup(error->error_code, error->request_code) || !next_handler) return 0;
  return next_handler(display, error);
}

}  // namespace

bool x_error_is_a_late_wakeup(int error_code, int request_code) {
  // Both must match: BadWindow from another request is a real error.
  return error_code == BadWindow && request_code == X_SendEvent;
}

bool quiet_late_wakeups() {
  const char* display = std::getenv("DISPLAY");
  // A second install would get filter back as the previous handler, and filter would then call
  // itself without end.
  if (installed) return true;
  if (!display || !*display) return false;
  // The same library SDL loads for its X driver a moment later; kept loaded.
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY);
  if (!x11) return false;
  using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
  auto set_handler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"));
  // Nothing has been changed up to here, so a later call may try again.
  if (!set_handler) return false;
  next_handler = set_handler(filter);
  installed = true;
  return true;
}

}  // namespace desktop
