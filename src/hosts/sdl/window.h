// The window and what it shows: the last emulated frame, scaled into the
// 4:3 area (as its scaling says) with black bars around it and the host's
// overlay over it, drawn by one of two paths chosen
// for the machine (hosts/desktop/presentation.h decides which, and paints
// the pixels both show). Each path is a file of its own: gpu_path.cpp (SDL's
// renderer) and surface_path.cpp (the window's own surface); what the
// display offers is asked in display_probe.cpp.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/desktop/geometry.h"
#include "hosts/desktop/overlay.h"
#include "hosts/desktop/presentation.h"
#include "hosts/desktop/settings.h"
#include "media/image.h"
#include "media/sharp_scaler.h"

namespace sdl {

// One way a picture reaches the window.
class PresentPath {
 public:
  virtual ~PresentPath() = default;
  // Draws the picture (or black, for an empty one) as `look` says and
  // presents it; `whole_window` repaints the bars too (resized, uncovered,
  // another scaling).
  virtual void present(const media::IndexedImage& image, bool whole_window, const desktop::Look& look) = 0;
  // True when a present waits for the display's refresh.
  virtual bool has_vsync() const = 0;
};

// How the window opens.
struct WindowSetup {
  desktop::Size size = desktop::kDefaultWindowSize;  // when not full screen
  bool fullscreen = false;
  desktop::Scaling scaling = desktop::Scaling::Sharp;
};

class Window {
 public:
  Window() = default;
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Opens the window and its presentation path; on failure `error` is one
  // line naming the cause. The caller presents its first picture (show) or
  // black (redraw) at once.
  bool open(const WindowSetup& setup, std::string& error);
  bool is_open() const { return path_ != nullptr; }
  void close();

  // Draws a new frame and presents it.
  void show(media::IndexedImage image);
  // Presents the last frame again (the window was resized or uncovered).
  void redraw();
  // What the host draws over the picture; shown at the next present.
  void set_overlay(desktop::Overlay overlay) { look_.overlay = std::move(overlay); }
  const desktop::Overlay& overlay() const { return look_.overlay; }
  // Full screen and back, whatever the window manager grants: where there
  // is none to ask (a bare X server: a kiosk, Xvfb), the window itself
  // covers the display; where one refuses, the window stays a window. The
  // picture always fits the window's real size.
  void toggle_fullscreen();
  bool is_fullscreen() const;
  // The window's size when it is not full screen, to remember.
  desktop::Size windowed_size() const;
  void set_title(const std::string& title);

  // False when presents do not wait for the display's refresh; then the
  // caller keeps to min_present_interval_ms() between them.
  bool has_vsync() const { return path_ && path_->has_vsync(); }
  uint32_t min_present_interval_ms() const { return present_interval_ms_; }
  bool has_picture() const { return shown_.width > 0; }
  // The last frame at its native size, as RGB (for screenshots).
  media::RgbImage shown() const { return media::to_rgb(shown_); }

 private:
  void set_icon();
  void choose_path();
  void cover_display(bool cover);
  void mend_refused_fullscreen();

  SDL_Window* sdl_window_ = nullptr;
  std::unique_ptr<PresentPath> path_;
  uint32_t present_interval_ms_ = 16;
  media::IndexedImage shown_;
  desktop::Look look_;
  // Full screen made by covering the display (no window manager), and the
  // window's place before it.
  bool covering_ = false;
  SDL_Rect windowed_{0, 0, 0, 0};
};

// The window's own surface (shared memory with the X server where there is
// one); no renderer, and OpenGL is never loaded. Each picture is scaled
// straight into the surface and only the 4:3 area is sent.
class SurfacePath final : public PresentPath {
 public:
  // nullptr with the reason when the window has no surface.
  static std::unique_ptr<SurfacePath> open(SDL_Window* window, std::string& why);
  void present(const media::IndexedImage& image, bool whole_window, const desktop::Look& look) override;
  bool has_vsync() const override { return false; }

 private:
  explicit SurfacePath(SDL_Window* window) : window_(window) {}
  SDL_Window* window_;
  media::SharpScaler scaler_;
  SDL_Surface* last_surface_ = nullptr;
  desktop::Size last_size_;
  desktop::Rect last_area_;
  // For a surface whose channels are not whole bytes: painted here, then
  // converted.
  std::vector<uint32_t> staging_;
};

// SDL's renderer: the picture, scaled once, is one texture upload and one
// draw; presents wait for the display's refresh where the renderer can.
class GpuPath final : public PresentPath {
 public:
  // nullptr with the reason when there is no renderer, or when
  // `hardware_only` and the renderer draws in software.
  static std::unique_ptr<GpuPath> open(SDL_Window* window, bool hardware_only, std::string& why);
  ~GpuPath() override;
  void present(const media::IndexedImage& image, bool whole_window, const desktop::Look& look) override;
  bool has_vsync() const override { return vsync_; }

 private:
  GpuPath() = default;
  SDL_Renderer* renderer_ = nullptr;
  SDL_PixelFormat* format_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  desktop::Size texture_size_;
  bool vsync_ = false;
  media::SharpScaler scaler_;
};

// The renderer's OpenGL names its maker, when it is OpenGL ("" otherwise).
std::string gl_renderer_name(SDL_Renderer* renderer);
// Whether the X server behind the window offers direct rendering.
bool x_server_renders_directly(SDL_Window* window);
// A DRM render node this user may open.
bool has_render_node();
// Whether a window manager runs on the window's X display (one that says so
// as EWMH asks, on the root window); false off X.
bool x_window_manager_runs(SDL_Window* window);
// The X window's size as the X server has it: SDL's own idea of it may be
// a full screen that nobody granted. Empty off X.
std::optional<desktop::Size> x_window_size(SDL_Window* window);

}  // namespace sdl
