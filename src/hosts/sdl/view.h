// The window and what it shows: the last emulated frame, sharp-scaled into
// the 4:3 area with black bars around it.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>

#include "pc/display.h"
#include "hosts/sdl/geometry.h"

namespace sdl {

class View {
 public:
  View() = default;
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // Opens the window and its renderer; on failure `error` is one line
  // naming the cause.
  bool open(std::string& error);
  bool is_open() const { return renderer_ != nullptr; }
  void close();

  // Uploads a new frame and presents it.
  void show(media::RgbImage image);
  // Presents the last frame again (the window was resized or uncovered).
  void redraw();
  void toggle_fullscreen();
  void set_title(const std::string& title);

  // False when the renderer cannot wait for the display's refresh; then the
  // caller keeps to min_present_interval_ms() between presents.
  bool has_vsync() const { return vsync_; }
  uint32_t min_present_interval_ms() const { return present_interval_ms_; }
  const media::RgbImage& shown() const { return shown_; }
  const char* renderer_name() const { return renderer_name_.c_str(); }

 private:
  void set_icon();
  bool upload(const media::RgbImage& image);
  void draw_and_present();
  SDL_Texture* stage_texture(Size size);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* native_ = nullptr;
  Size native_size_;
  SDL_Texture* stage_ = nullptr;
  Size stage_size_;
  bool targets_ = false;
  bool vsync_ = false;
  uint32_t present_interval_ms_ = 16;
  std::string renderer_name_;
  media::RgbImage shown_;
};

}  // namespace sdl
