/*
 * Filters out emulated frames that would look the same and keeps the newest of the rest for
 * another thread. offer compares against its own copy without locking, then replaces the waiting
 * frame under mutex_. take empties the slot under the same mutex.
 */
#include "hosts/desktop/frame_slot.h"

namespace desktop {
namespace {

constexpr uint8_t kModeGraphics = 0x13;

// The VGA's blink counter: the cursor changes every 8 frames, blinking
// characters every 16 (the same counter render_display reads).
int text_blink_phase(int64_t frame) { return static_cast<int>((frame >> 3) & 3); }

}  // namespace

bool same_picture(const pc::DisplaySnapshot& a, const pc::DisplaySnapshot& b) {
  const bool graphics_a = a.mode == kModeGraphics;
  const bool graphics_b = b.mode == kModeGraphics;
  if (graphics_a != graphics_b || a.screen_off != b.screen_off) return false;
  if (a.screen_off) return true;  // black either way
  if (a.dac != b.dac || a.pel_mask != b.pel_mask || a.memory != b.memory) return false;
  if (graphics_a) return true;
  // Frames 7 and 8 fall in phases 0 and 1, so they differ; 8 and 40 share phase 1.
  return a.attribute_palette == b.attribute_palette && a.blink_enabled == b.blink_enabled &&
         a.cursor_offset == b.cursor_offset && a.cursor_start == b.cursor_start && a.cursor_end == b.cursor_end &&
         text_blink_phase(a.frame) == text_blink_phase(b.frame);
}

bool FrameSlot::offer(const pc::DisplaySnapshot& frame) {
  if (last_offered_ && same_picture(*last_offered_, frame)) return false;
  last_offered_ = frame;
  std::lock_guard<std::mutex> lock(mutex_);
  // Read before the overwrite: a frame still waiting means its wake was already reported.
  const bool was_empty = !pending_.has_value();
  pending_ = frame;
  return was_empty;
}

std::optional<pc::DisplaySnapshot> FrameSlot::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<pc::DisplaySnapshot> out;
  out.swap(pending_);
  return out;
}

}  // namespace desktop
