#include "hosts/sdl/window.h"

#include <cstdio>
#include <utility>

#include "hosts/desktop/presentation.h"
#include "kelvra_icon.h"

namespace sdl {
namespace {

// Fits a 1024x768 desktop and shows mode 13h at three times its size.
constexpr int kInitialWidth = 960;
constexpr int kInitialHeight = 720;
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

bool Window::open(std::string& error) {
  // Hidden until the path is chosen: a renderer made for it may replace
  // the window underneath.
  sdl_window_ = SDL_CreateWindow("kelvra", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kInitialWidth,
                                 kInitialHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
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
  if (path_) path_->present(shown_, false);
}

void Window::redraw() {
  if (path_) path_->present(shown_, true);
}

void Window::set_title(const std::string& title) {
  if (sdl_window_) SDL_SetWindowTitle(sdl_window_, title.c_str());
}

void Window::toggle_fullscreen() {
  const bool full = (SDL_GetWindowFlags(sdl_window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(sdl_window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

}  // namespace sdl
