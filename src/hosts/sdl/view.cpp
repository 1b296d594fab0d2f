/*
 * Shows RGB images in a resizable window through an SDL renderer. open() makes the window and
 * renderer and notes what the renderer can do. show() uploads an image to the native-size texture
 * and draws it, while redraw() draws that same texture again without an upload. Drawing scales in
 * one step or, for a sharper picture, in two by way of an intermediate stage texture.
 */
#include "hosts/sdl/view.h"

#include <utility>

#include "kelvra_icon.h"

namespace sdl {
namespace {

// Fits a 1024x768 desktop and shows mode 13h at three times its size.
constexpr int kInitialWidth = 960;
// 960 by 720 is 4:3: the 320 columns of mode 13h go three times across, while its 200 rows are
// stretched 3.6 times.
constexpr int kInitialHeight = 720;
constexpr int kFallbackRefreshHz = 60;

}  // namespace

View::~View() { close(); }

// Textures go first, then the renderer that owns them, then the window. Clearing the pointers
// makes a second call harmless, as when the destructor follows an explicit close().
void View::close() {
  if (stage_) SDL_DestroyTexture(stage_);
  if (native_) SDL_DestroyTexture(native_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  stage_ = native_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

bool View::open(std::string& error) {
  window_ = SDL_CreateWindow("kelvra", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kInitialWidth, kInitialHeight,
                             SDL_WINDOW_RESIZABLE);
  if (!window_) {
    error = std::string("cannot create the window: ") + SDL_GetError();
    return false;
  }
  set_icon();
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
  // The first try insists on vsync; this one takes whatever renderer SDL offers, so vsync_ is read
  // back below.
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_) {
    error = std::string("cannot create a renderer for the window: ") + SDL_GetError();
    return false;
  }
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_, &info) == 0) {
    vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    targets_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    renderer_name_ = info.name ? info.name : "?";
  }
  SDL_DisplayMode mode;
  int refresh_hz = kFallbackRefreshHz;
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) refresh_hz = mode.refresh_rate;
  // Whole milliseconds, rounded down: 60 Hz gives 16, 144 Hz gives 6.
  present_interval_ms_ = static_cast<uint32_t>(1000 / refresh_hz);
  // Black from the first moment, before the first frame comes.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  return true;
}

void View::set_icon() {
  // The surface borrows the icon's pixels rather than copying them, and freeing it leaves them
  // alone. The cast only satisfies SDL's signature.
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(kelvra_icon_rgba), kelvra_icon_size,
                                                         kelvra_icon_size, 32, kelvra_icon_size * 4,
                                                         SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;  // a window without its icon still shows the show
  SDL_SetWindowIcon(window_, icon);
  SDL_FreeSurface(icon);
}

bool View::upload(const media::RgbImage& image) {
  const Size size{image.width, image.height};
  if (!native_ || !(size == native_size_)) {
    if (native_) SDL_DestroyTexture(native_);
    native_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, size.w, size.h);
    if (!native_) return false;
    native_size_ = size;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(native_, nullptr, &pixels, &pitch) != 0) return false;
  const uint8_t* src = image.rgb.data();
  for (int y = 0; y < size.h; ++y) {
    // Rows are found by the pitch, in bytes, as the texture may pad them beyond four bytes a
    // pixel. A pixel of 255, 128, 0 becomes 0x00FF8000.
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch);
    for (int x = 0; x < size.w; ++x, src += 3) row[x] = uint32_t{src[0]} << 16 | uint32_t{src[1]} << 8 | src[2];
  }
  SDL_UnlockTexture(native_);
  return true;
}

// Reuses the stage while its size holds. Null when it can't be created, and the caller then scales
// in one step.
SDL_Texture* View::stage_texture(Size size) {
  if (stage_ && size == stage_size_) return stage_;
  if (stage_) SDL_DestroyTexture(stage_);
  stage_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, size.w, size.h);
  stage_size_ = stage_ ? size : Size{};
  if (stage_) SDL_SetTextureScaleMode(stage_, SDL_ScaleModeLinear);
  return stage_;
}

void View::draw_and_present() {
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  const Rect dest = fit_4x3(out_w, out_h);
  const SDL_Rect dest_rect{dest.x, dest.y, dest.w, dest.h};
  const Size stage = sharp_stage(native_size_, {dest.w, dest.h});

  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (native_ && dest.w > 0 && dest.h > 0) {
    if (stage == Size{dest.w, dest.h}) {
      // Whole multiples fill the area exactly: nearest neighbour alone.
      SDL_SetTextureScaleMode(native_, SDL_ScaleModeNearest);
      SDL_RenderCopy(renderer_, native_, nullptr, &dest_rect);
    } else if (stage == native_size_ || !targets_ || !stage_texture(stage)) {
      // The stage would add nothing, or the renderer can't draw into one: a single smooth scaling
      // does.
      SDL_SetTextureScaleMode(native_, SDL_ScaleModeLinear);
      SDL_RenderCopy(renderer_, native_, nullptr, &dest_rect);
    } else {
      // Two steps: nearest neighbour enlarges the pixels with hard edges into the stage, then the
      // stage's linear filter takes it to the final size, so only the pixels' borders soften.
      SDL_SetTextureScaleMode(native_, SDL_ScaleModeNearest);
      SDL_SetRenderTarget(renderer_, stage_);
      SDL_RenderCopy(renderer_, native_, nullptr, nullptr);
      // Back to the window before the second copy, as the stage can't be both source and target.
      SDL_SetRenderTarget(renderer_, nullptr);
      SDL_RenderCopy(renderer_, stage_, nullptr, &dest_rect);
    }
  }
  SDL_RenderPresent(renderer_);
}

void View::show(media::RgbImage image) {
  // A failed upload skips the frame and leaves shown_ as it was.
  if (!upload(image)) return;
  shown_ = std::move(image);
  draw_and_present();
}

void View::redraw() { draw_and_present(); }

void View::set_title(const std::string& title) {
  if (window_) SDL_SetWindowTitle(window_, title.c_str());
}

void View::toggle_fullscreen() {
  // Desktop fullscreen covers the screen without changing the display's mode; flags of 0 return to
  // the window.
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

}  // namespace sdl
