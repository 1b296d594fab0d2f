/*
 * Shows an indexed picture by writing pixels into the window's own SDL surface, with no renderer.
 * present() paints straight into the surface when its format allows, and otherwise into a staging
 * buffer that SDL converts. It remembers the last surface, its size and the picture's place, so
 * that a frame landing where the previous one did skips the bars and updates only the picture's
 * rectangle.
 */
#include "hosts/sdl/window.h"

#include "hosts/desktop/presentation.h"

namespace sdl {

namespace {

// True for 32-bit pixels with each colour in a byte of its own, in any order. A 16-bit 565 surface
// fails on its pixel size, a 10-bit red mask such as 0x3FF00000 on the mask.
bool channels_are_bytes(const SDL_PixelFormat* f) {
  auto whole_byte = [](uint32_t mask) {
    return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u;
  };
  return f->BytesPerPixel == 4 && whole_byte(f->Rmask) && whole_byte(f->Gmask) && whole_byte(f->Bmask);
}

media::Palette32 map_palette(const media::IndexedImage& image, const SDL_PixelFormat* f) {
  media::Palette32 out{};
  for (size_t i = 0; i < out.size(); ++i) {
    const auto& c = image.palette[i];
    out[i] = SDL_MapRGB(f, c[0], c[1], c[2]);
  }
  return out;
}

}  // namespace

std::unique_ptr<SurfacePath> SurfacePath::open(SDL_Window* window, std::string& why) {
  // Without this SDL would draw the surface through a renderer of its own.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!SDL_GetWindowSurface(window)) {
    why = std::string("the window has no surface: ") + SDL_GetError();
    return nullptr;
  }
  // The surface stays SDL's; the path keeps only the window and asks for the surface at each
  // present.
  return std::unique_ptr<SurfacePath>(new SurfacePath(window));
}

void SurfacePath::present(const media::IndexedImage& image, bool whole_window, const desktop::Look& look) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after a resize
  if (!surface) return;
  const desktop::Size out{surface->w, surface->h};
  // The size is compared too, as a new surface may get the old one's address.
  const bool fresh = surface != last_surface_ || !(out == last_size_);
  last_surface_ = surface;
  last_size_ = out;
  const bool with_bars = whole_window || fresh;

  const bool direct = channels_are_bytes(surface->format);
  // A picture that moved within the window (another scaling, another
  // screen mode under integer scaling) leaves old pixels where bars go.
  const desktop::Rect place = desktop::picture_rect(look.scaling, {image.width, image.height}, out);
  const bool bars = with_bars || !(place == last_area_);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  desktop::Rect area;
  if (direct) {
    const SDL_PixelFormat* format = surface->format;
    area = desktop::paint_window(scaler_, image, map_palette(image, format), SDL_MapRGB(format, 0, 0, 0),
                                 static_cast<uint32_t*>(surface->pixels), surface->pitch, out, bars, look,
                                 [format](const desktop::Rgb& c) { return SDL_MapRGB(format, c[0], c[1], c[2]); });
  } else {
    // One 32-bit pixel for each of the window's: 800 by 600 takes 480000, in rows of 3200 bytes.
    staging_.resize(static_cast<size_t>(out.w) * out.h);
    // Bars are painted every time here, because the conversion below copies the whole buffer over
    // the surface. Colours are packed as RGB888 expects: 0x12, 0x34, 0x56 become 0x123456.
    area = desktop::paint_window(scaler_, image, media::pack_palette(image, 16, 8, 0), 0, staging_.data(), out.w * 4,
                                 out, true, look, [](const desktop::Rgb& c) {
                                   return uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
                                 });
    SDL_ConvertPixels(out.w, out.h, SDL_PIXELFORMAT_RGB888, staging_.data(), out.w * 4, surface->format->format,
                      surface->pixels, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);

  last_area_ = area;
  // Freshly painted bars lie outside the picture's rectangle, so they need the whole window
  // updated.
  if (bars || area.w <= 0 || area.h <= 0) {
    SDL_UpdateWindowSurface(window_);
  } else {
    const SDL_Rect rect{area.x, area.y, area.w, area.h};
    SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
  }
}

}  // namespace sdl
