// The window and what it shows: the last emulated frame, sharp-scaled into
// the 4:3 area with black bars around it, drawn by the presentation path
// chosen for the machine (presentation.h).
#pragma once
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>

#include "hosts/sdl/present_path.h"
#include "hosts/desktop/presentation.h"
#include "media/image.h"

namespace sdl {

class View {
 public:
  View() = default;
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // Opens the window and its presentation path; on failure `error` is one
  // line naming the cause.
  bool open(std::string& error);
  bool is_open() const { return path_ != nullptr; }
  void close();

  // Draws a new frame and presents it.
  void show(media::IndexedImage image);
  // Presents the last frame again (the window was resized or uncovered).
  void redraw();
  void toggle_fullscreen();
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

  SDL_Window* window_ = nullptr;
  std::unique_ptr<PresentPath> path_;
  uint32_t present_interval_ms_ = 16;
  media::IndexedImage shown_;
};

}  // namespace sdl
