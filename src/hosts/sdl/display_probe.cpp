// What the machine's display offers, asked before OpenGL is loaded. Kept
// apart: the X11 headers define names (None, Status, Bool) that clash with
// everything else.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "hosts/sdl/window.h"

namespace sdl {

bool x_server_renders_directly(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  // SDL has loaded the X library already; ask it, without linking to it.
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!x11) return false;
  using QueryExtension = int (*)(Display*, const char*, int*, int*, int*);
  auto query = reinterpret_cast<QueryExtension>(dlsym(x11, "XQueryExtension"));
  bool direct = false;
  for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
    int opcode = 0, event = 0, error = 0;
    if (query && query(info.info.x11.display, extension, &opcode, &event, &error)) direct = true;
  }
  dlclose(x11);
  return direct;
#else
  (void)window;
  return false;
#endif
}

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// The window's X display and window, when it is on X.
bool x_window_of(SDL_Window* window, Display*& display, ::Window& xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return display != nullptr;
}

// A function of the X library SDL has loaded already.
template <typename F>
F x_function(const char* name) {
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!x11) return nullptr;
  auto f = reinterpret_cast<F>(dlsym(x11, name));
  dlclose(x11);  // SDL keeps it loaded
  return f;
}

}  // namespace
#endif

bool x_window_manager_runs(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x_window_of(window, display, xwindow)) return false;
  using InternAtom = Atom (*)(Display*, const char*, int);
  using DefaultRoot = ::Window (*)(Display*);
  using GetProperty = int (*)(Display*, ::Window, Atom, long, long, int, Atom, Atom*, int*, unsigned long*,
                              unsigned long*, unsigned char**);
  using Free = int (*)(void*);
  auto intern = x_function<InternAtom>("XInternAtom");
  auto root_of = x_function<DefaultRoot>("XDefaultRootWindow");
  auto get_property = x_function<GetProperty>("XGetWindowProperty");
  auto free_x = x_function<Free>("XFree");
  if (!intern || !root_of || !get_property || !free_x) return true;  // cannot tell: as if one ran
  // EWMH: a window manager names a window of its own on the root, and that
  // window names itself, so that a name left by one that has gone counts
  // for nothing.
  const Atom check = intern(display, "_NET_SUPPORTING_WM_CHECK", 1);
  if (check == 0) return false;
  auto named_window = [&](::Window on, ::Window& named) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    constexpr Atom kWindowType = 33;  // XA_WINDOW
    const bool got = get_property(display, on, check, 0, 1, 0, kWindowType, &type, &format, &items, &after, &data) == 0 &&
                     data && type == kWindowType && format == 32 && items == 1;
    if (got) named = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
    if (data) free_x(data);
    return got;
  };
  ::Window wm = 0, itself = 0;
  return named_window(root_of(display), wm) && named_window(wm, itself) && itself == wm;
#else
  (void)window;
  return false;
#endif
}

std::optional<desktop::Size> x_window_size(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!x_window_of(window, display, xwindow)) return std::nullopt;
  using GetAttributes = int (*)(Display*, ::Window, XWindowAttributes*);
  using Sync = int (*)(Display*, int);
  auto get_attributes = x_function<GetAttributes>("XGetWindowAttributes");
  auto sync = x_function<Sync>("XSync");
  if (!get_attributes || !sync) return std::nullopt;
  sync(display, 0);
  XWindowAttributes attributes{};
  if (!get_attributes(display, xwindow, &attributes)) return std::nullopt;
  return desktop::Size{attributes.width, attributes.height};
#else
  (void)window;
  return std::nullopt;
#endif
}

bool has_render_node() {
  for (int n = 128; n < 192; ++n) {
    const std::string node = "/dev/dri/renderD" + std::to_string(n);
    if (::access(node.c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

}  // namespace sdl
