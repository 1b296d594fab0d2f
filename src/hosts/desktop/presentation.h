// How the window's pictures reach the screen, decided without SDL so that a
// table test can walk it.
//
// With a graphics card, SDL's renderer uploads each changed picture once and
// presents it in step with the display. Without one (llvmpipe, swrast, SDL's
// software renderer, an X display on another machine) a renderer only adds
// a second software copy of every pixel and loads OpenGL's tens of
// megabytes: the window's own surface with our scaler is cheaper by far.
// Both draw the same pixels (window_picture.h).
#pragma once
#include <optional>
#include <string>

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

}  // namespace desktop
