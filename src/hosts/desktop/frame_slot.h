// The hand-over of emulated frames from the show's thread to the window's.
//
// The show's thread offers every frame at its retrace; only a frame that
// looks different from the last one offered is kept, so a still picture
// costs the window nothing. The window takes the newest frame when it is
// ready to present: frames it had no time for are skipped, whole.
#pragma once
#include <mutex>
#include <optional>

#include "pc/display.h"

namespace desktop {

// True when the two frames render to the same image: the frame counter
// matters only where the VGA's blink counter shows (text mode).
bool same_picture(const pc::DisplaySnapshot& a, const pc::DisplaySnapshot& b);

class FrameSlot {
 public:
  // Show's thread. Returns true when the slot went from empty to full, the
  // moment to wake the window; false when the frame was kept without need to
  // wake it again, or dropped as unchanged.
  bool offer(const pc::DisplaySnapshot& frame);
  // Window's thread: the newest changed frame, if one came since the last take.
  std::optional<pc::DisplaySnapshot> take();

 private:
  std::optional<pc::DisplaySnapshot> last_offered_;  // show's thread only
  std::mutex mutex_;
  std::optional<pc::DisplaySnapshot> pending_;
};

}  // namespace desktop
