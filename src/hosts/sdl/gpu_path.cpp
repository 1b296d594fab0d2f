/*
 * Shows an indexed picture through an SDL renderer. open() makes the renderer and the pixel
 * format; each present() then has the scaler write into a streaming texture of the picture's exact
 * size on screen, which is copied one to one over a black background. The texture is kept from
 * frame to frame and made anew when that size changes. A caller that wants hardware only is
 * refused when SDL's flags, or the name OpenGL gives its renderer, point to drawing in software.
 */
#include "hosts/sdl/window.h"

#include "hosts/desktop/presentation.h"

namespace sdl {

namespace {

constexpr uint32_t kTextureFormat = SDL_PIXELFORMAT_ARGB8888;  // every SDL renderer takes it

// `which` collects the name for open()'s message, with OpenGL's own renderer name after " on "
// when there is one. SDL can flag an OpenGL renderer as accelerated although the GL beneath it
// runs on the CPU, hence the second test.
bool draws_in_software(SDL_Renderer* renderer, std::string& which) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  which = info.name ? info.name : "?";
  if ((info.flags & SDL_RENDERER_SOFTWARE) || !(info.flags & SDL_RENDERER_ACCELERATED) || which == "software")
    return true;
  const std::string gl = gl_renderer_name(renderer);
  if (!gl.empty()) which += " on " + gl;
  return desktop::is_software_gl(gl);
}

}  // namespace

// Empty unless SDL's renderer name begins with "opengl", so "opengles2" is asked too and
// "software" is not.
std::string gl_renderer_name(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return "";
  const std::string name = info.name;
  if (name.rfind("opengl", 0) != 0) return "";
  // The renderer's context is current on this thread since it was made.
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* text = get_string ? get_string(kGlRenderer) : nullptr;
  return text ? reinterpret_cast<const char*>(text) : "";
}

std::unique_ptr<GpuPath> GpuPath::open(SDL_Window* window, bool hardware_only, std::string& why) {
  // Held from the start, so that an early return destroys what has been made so far.
  std::unique_ptr<GpuPath> path(new GpuPath());
  path->renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  // Without flags SDL may pick any renderer, one in software or without vsync included; both are
  // looked at below.
  if (!path->renderer_) path->renderer_ = SDL_CreateRenderer(window, -1, 0);
  if (!path->renderer_) {
    why = std::string("no renderer for the window: ") + SDL_GetError();
    return nullptr;
  }
  std::string which;
  if (draws_in_software(path->renderer_, which) && hardware_only) {
    why = "the renderer draws in software (" + which + ")";
    return nullptr;
  }
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(path->renderer_, &info) == 0) path->vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  path->format_ = SDL_AllocFormat(kTextureFormat);
  if (!path->format_) {
    why = SDL_GetError();
    return nullptr;
  }
  return path;
}

// The texture goes before its renderer, which would free it as well and leave the pointer
// dangling.
GpuPath::~GpuPath() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (format_) SDL_FreeFormat(format_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
}

// The flag for the whole window is ignored: SDL does not keep the back buffer after a present, so
// each frame is cleared and drawn in full.
void GpuPath::present(const media::IndexedImage& image, bool /*whole_window*/, const desktop::Look& look) {
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  const desktop::Rect area = desktop::picture_rect(look.scaling, {image.width, image.height}, {out_w, out_h});
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (area.w > 0 && area.h > 0) {
    const desktop::Size size{area.w, area.h};
    if (!texture_ || !(size == texture_size_)) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, kTextureFormat, SDL_TEXTUREACCESS_STREAMING, size.w, size.h);
      // After a failure the size is emptied and the next present tries again.
      texture_size_ = texture_ ? size : desktop::Size{};
      // Drawn at its own size and opaque: neither a filter nor blending may
      // touch the scaler's pixels.
      if (texture_) {
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
      }
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (texture_ && SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
      media::Palette32 palette{};
      for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = SDL_MapRGB(format_, image.palette[i][0], image.palette[i][1], image.palette[i][2]);
      const SDL_PixelFormat* format = format_;
      desktop::paint_picture(scaler_, image, palette, static_cast<uint32_t*>(pixels), pitch, size, look,
                             [format](const desktop::Rgb& c) { return SDL_MapRGB(format, c[0], c[1], c[2]); });
      SDL_UnlockTexture(texture_);
      const SDL_Rect dest{area.x, area.y, area.w, area.h};
      SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
    }
  }
  // Reached without a picture too: the window then turns black.
  SDL_RenderPresent(renderer_);
}

}  // namespace sdl
