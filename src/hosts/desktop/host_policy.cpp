#include "hosts/desktop/host_policy.h"

#include <string>

#include "pc/dos/dates.h"

namespace desktop {

namespace {
constexpr uint8_t kModeGraphics = 0x13;
}  // namespace

bool pause_frames_while_waiting(const pc::FrameWait& wait) {
  return wait.mode == kModeGraphics && wait.last_frame_shown >= wait.last_program_op;
}

bool start_clock_from(const std::tm& local, pc::DosDate& date, pc::DosTime& time) {
  const int year = local.tm_year + 1900;
  // Checked before the outputs are written, so a refusal leaves date and time untouched; a tm_year
  // of 80 gives 1980, the first year taken.
  if (year < pc::dos::kFirstYear || year > pc::dos::kLastYear) return false;
  date = pc::DosDate{static_cast<uint16_t>(year), static_cast<uint8_t>(local.tm_mon + 1),
                     static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_wday)};
  // A leap second reads as the second before it.
  time = pc::DosTime{static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                     static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec), 0};
  return true;
}

bool shows_on_a_display(const char* driver, const char* asked_driver) {
  if (!driver) return false;
  // An empty request counts as none.
  if (asked_driver && *asked_driver) return true;
  const std::string name = driver;
  return name != "offscreen" && name != "dummy" && name != "evdev";
}

}  // namespace desktop

namespace desktop {

std::string video_drivers_to_try(const char* asked_driver, const char* wayland_display, const char* xdg_runtime_dir) {
  if (asked_driver && *asked_driver) return "";
  // As the Wayland library finds its socket: an absolute name as it is,
  // else in an absolute XDG_RUNTIME_DIR.
  const bool reachable = (wayland_display && *wayland_display == '/') || (xdg_runtime_dir && *xdg_runtime_dir == '/');
  return reachable ? "" : "x11,kmsdrm,offscreen,dummy";
}

}  // namespace desktop
