/*
 * Turns the text of a volume setting into a percentage, or into nothing when it is not a plain
 * number within range.
 */
#include "hosts/desktop/volume.h"

namespace desktop {

std::optional<int> parse_volume(const std::string& text) {
  size_t end = text.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return std::nullopt;
  int v = 0;
  for (size_t i = 0; i <= end; ++i) {
    // No more than three digits get through, so v cannot overflow; "0080" is refused.
    if (text[i] < '0' || text[i] > '9' || i > 2) return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  if (v > kVolumeMostPercent) return std::nullopt;
  return v;
}

}  // namespace desktop
