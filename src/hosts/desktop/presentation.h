// How the window's pictures reach the screen, without SDL: which of two
// paths the machine gets, decided so that a table test can walk it, and the
// pixels both paths paint.
//
// With a graphics card, SDL's renderer uploads each changed picture once and
// presents it in step with the display. Without one (llvmpipe, swrast, SDL's
// software renderer, an X display on another machine) a renderer only adds
// a second software copy of every pixel and loads OpenGL's tens of
// megabytes: the window's own surface with our scaler is cheaper by far.
// Both paint the picture here (paint_window), so both show exactly
// media::scale_sharp's pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "hosts/desktop/geometry.h"
#include "hosts/desktop/overlay.h"
#include "media/image.h"
#include "media/sharp_scaler.h"

namespace desktop {

enum class Presentation { Gpu, Surface };

const char* presentation_name(Presentation p);

// KELVRA_PRESENT: "gpu" or "surface" overrides the choice, "auto" (or an
// empty value) leaves it to the machine. Anything else: nullopt.
enum class PresentationAsk { Machine, Gpu, Surface };
std::optional<PresentationAsk> parse_presentation(const std::string& value);

// What can be learnt about the machine before OpenGL is loaded.
struct DisplayFacts {
  std::string video_driver;   // SDL's: x11, wayland, kmsdrm, ...
  std::string render_driver;  // SDL_RENDER_DRIVER, empty when not set
  std::string x_display;      // DISPLAY
  // The X server offers direct rendering (DRI3, DRI2 or NVIDIA's GLX): an
  // OpenGL there runs on a graphics card.
  bool x_direct_rendering = false;
  bool render_node = false;         // a /dev/dri/renderD* this user may open
  bool gl_forced_software = false;  // LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER=llvmpipe
};

struct PresentationChoice {
  Presentation how = Presentation::Surface;
  const char* why = "";
};
PresentationChoice choose_presentation(const DisplayFacts& facts);

// A DISPLAY reached over the network ("host:0", "localhost:10.0" as ssh
// forwards it); "" , ":0", "unix:0" and socket paths are this machine's.
bool is_remote_x_display(const std::string& display);

// Mesa's and others' names for OpenGL drawn by the processor.
bool is_software_gl(const std::string& gl_renderer);
bool gl_software_forced(const char* libgl_always_software, const char* gallium_driver);

// How the window draws its picture: the scaling, and what the host draws
// over it.
struct Look {
  Scaling scaling = Scaling::Sharp;
  Overlay overlay;
};

// Scales the picture into `pixels` (the picture's own rectangle, rows
// `pitch_bytes` apart, `size` big) as `look` says, and paints the overlay
// over it; `map` gives the overlay's colours in the pixels' layout.
void paint_picture(media::SharpScaler& scaler, const media::IndexedImage& image, const media::Palette32& palette,
                   uint32_t* pixels, ptrdiff_t pitch_bytes, Size size, const Look& look, const MapRgb& map);

// What the window shows, in 32-bit pixels: paints an `out` sized image at
// `pixels` (rows `pitch_bytes` apart): the picture scaled into its place
// (picture_rect: the largest 4:3 area, or whole multiples inside it) with
// the overlay, and, with `with_bars`, `black` around it (a surface that was
// just resized holds anything). Returns where the picture went.
Rect paint_window(media::SharpScaler& scaler, const media::IndexedImage& image, const media::Palette32& palette,
                  uint32_t black, uint32_t* pixels, ptrdiff_t pitch_bytes, Size out, bool with_bars,
                  const Look& look = {}, const MapRgb& map = {});

}  // namespace desktop
