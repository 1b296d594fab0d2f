#include "hosts/sdl/window.h"

#include <cstdio>
#include <utility>

#include "hosts/desktop/presentation.h"
#include "kelvra_icon.h"

namespace sdl {
namespace {

constexpr int kFallbackRefreshHz = 60;

std::string env(const char* name) {
  const char* v = SDL_getenv(name);
  return v ? v : "";
}

}  // namespace

Window::~Window() { close(); }

void Window::close() {
  path_.reset();
  if (sdl_window_) SDL_DestroyWindow(sdl_window_);
  sdl_window_ = nullptr;
}

bool Window::open(const WindowSetup& setup, std::string& error) {
  look_.scaling = setup.scaling;
  // Hidden until the path is chosen: a renderer made for it may replace
  // the window underneath.
  sdl_window_ = SDL_CreateWindow("kelvra", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, setup.size.w,
                                 setup.size.h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!sdl_window_) {
    error = std::string("cannot create the window: ") + SDL_GetError();
    return false;
  }
  set_icon();
  choose_path();
  if (!path_) {
    error = std::string("cannot draw into the window: ") + SDL_GetError();
    return false;
  }
  SDL_DisplayMode mode;
  int refresh_hz = kFallbackRefreshHz;
  if (SDL_GetWindowDisplayMode(sdl_window_, &mode) == 0 && mode.refresh_rate > 0) refresh_hz = mode.refresh_rate;
  present_interval_ms_ = static_cast<uint32_t>(1000 / refresh_hz);
  SDL_ShowWindow(sdl_window_);
  // Full screen before the first present, so that the first picture is
  // drawn at the size it is shown at.
  if (setup.fullscreen) toggle_fullscreen();
  return true;
}

void Window::set_icon() {
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(kelvra_icon_rgba), kelvra_icon_size,
                                                         kelvra_icon_size, 32, kelvra_icon_size * 4,
                                                         SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;  // a window without its icon still shows the show
  SDL_SetWindowIcon(sdl_window_, icon);
  SDL_FreeSurface(icon);
}

// KELVRA_PRESENT asks for a path (and to be told which one was taken);
// otherwise the machine decides and the window says nothing about it.
void Window::choose_path() {
  const char* asked_text = SDL_getenv("KELVRA_PRESENT");
  const auto parsed = desktop::parse_presentation(asked_text ? asked_text : "");
  if (!parsed) std::fprintf(stderr, "kelvra: KELVRA_PRESENT is gpu, surface or auto, not '%s'\n", asked_text);
  const desktop::PresentationAsk ask = parsed.value_or(desktop::PresentationAsk::Machine);

  desktop::PresentationChoice choice;
  if (ask != desktop::PresentationAsk::Machine) {
    choice = {ask == desktop::PresentationAsk::Gpu ? desktop::Presentation::Gpu : desktop::Presentation::Surface, "asked for"};
  } else {
    desktop::DisplayFacts facts;
    facts.video_driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    facts.render_driver = env("SDL_RENDER_DRIVER");
    facts.x_display = env("DISPLAY");
    facts.x_direct_rendering = facts.video_driver == "x11" && x_server_renders_directly(sdl_window_);
    facts.render_node = has_render_node();
    facts.gl_forced_software = desktop::gl_software_forced(SDL_getenv("LIBGL_ALWAYS_SOFTWARE"), SDL_getenv("GALLIUM_DRIVER"));
    choice = desktop::choose_presentation(facts);
  }

  std::string why;
  std::string fallback;
  if (choice.how == desktop::Presentation::Gpu) {
    // Chosen by the machine, a renderer that turns out to draw in software
    // gives way to the surface; asked for, it is kept.
    path_ = GpuPath::open(sdl_window_, ask == desktop::PresentationAsk::Machine, why);
    if (!path_) fallback = why;
  }
  if (!path_) {
    path_ = SurfacePath::open(sdl_window_, why);
    choice = {desktop::Presentation::Surface, fallback.empty() ? choice.why : fallback.c_str()};
  }
  if (!path_ && fallback.empty()) {
    // A window without a surface of its own may still take a renderer.
    fallback = why;
    path_ = GpuPath::open(sdl_window_, false, why);
    choice = {desktop::Presentation::Gpu, fallback.c_str()};
  }
  if (!path_) return;
  if (asked_text) std::fprintf(stderr, "kelvra: presentation: %s (%s)\n", desktop::presentation_name(choice.how), choice.why);
}

void Window::show(media::IndexedImage image) {
  shown_ = std::move(image);
  if (path_) path_->present(shown_, false, look_);
}

void Window::redraw() {
  if (path_) path_->present(shown_, true, look_);
}

void Window::set_title(const std::string& title) {
  if (sdl_window_) SDL_SetWindowTitle(sdl_window_, title.c_str());
}

bool Window::is_fullscreen() const {
  return covering_ || (sdl_window_ && (SDL_GetWindowFlags(sdl_window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0);
}

desktop::Size Window::windowed_size() const {
  if (is_fullscreen()) return {windowed_.w, windowed_.h};
  int w = 0, h = 0;
  if (sdl_window_) SDL_GetWindowSize(sdl_window_, &w, &h);
  return {w, h};
}

void Window::toggle_fullscreen() {
  if (!sdl_window_) return;
  const bool full = is_fullscreen();
  if (!full) {
    SDL_GetWindowPosition(sdl_window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(sdl_window_, &windowed_.w, &windowed_.h);
  }
  // SDL asks a window manager for full screen and, granted or not, takes
  // the display's size as the window's: with none to ask, the window would
  // stay as it was while SDL drew for a display-sized one, and the picture
  // would be cut. There the window covers the display itself, as the X
  // server grants any client without a manager.
  if (covering_ || (!full && std::string(SDL_GetCurrentVideoDriver()) == "x11" && !x_window_manager_runs(sdl_window_))) {
    cover_display(!full);
  } else {
    SDL_SetWindowFullscreen(sdl_window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (!full) mend_refused_fullscreen();
  }
}

void Window::cover_display(bool cover) {
  if (cover) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(sdl_window_), &bounds) != 0) return;
    covering_ = true;
    SDL_SetWindowPosition(sdl_window_, bounds.x, bounds.y);
    SDL_SetWindowSize(sdl_window_, bounds.w, bounds.h);
    SDL_RaiseWindow(sdl_window_);
  } else {
    covering_ = false;
    SDL_SetWindowSize(sdl_window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(sdl_window_, windowed_.x, windowed_.y);
  }
}

// A window manager that did not grant the full screen (within the 100 ms
// SDL waits) leaves SDL taking the display's size for the window's: the
// window goes back to being a window, at the size it really has.
void Window::mend_refused_fullscreen() {
  const auto real = x_window_size(sdl_window_);
  if (!real) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(sdl_window_, &w, &h);
  if (real->w == w && real->h == h) return;
  if (SDL_GetWindowFlags(sdl_window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) SDL_SetWindowFullscreen(sdl_window_, 0);
  SDL_SetWindowSize(sdl_window_, real->w, real->h);
}

}  // namespace sdl
