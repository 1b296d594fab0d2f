// The window's volume: a comfort of the host that the show never sees. Its
// gain is the one every host plays the PC's mix at (pc/audio/listening.h),
// so a recording at the same volume sounds as the window does.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "pc/audio/listening.h"

namespace desktop {

constexpr int kVolumeDefaultPercent = pc::audio::kListeningDefaultPercent;
constexpr int kVolumeMostPercent = pc::audio::kListeningMostPercent;
constexpr int kVolumeStepPercent = 10;
constexpr double kVolumeFullGain = pc::audio::kListeningFullGain;

constexpr double volume_gain(int percent, bool muted) { return pc::audio::listening_gain(percent, muted); }

constexpr int volume_step(int percent, int steps) {
  const int v = percent + steps * kVolumeStepPercent;
  return v < 0 ? 0 : (v > kVolumeMostPercent ? kVolumeMostPercent : v);
}

// The volume file's text ("80\n") and back; nullopt for anything else.
std::optional<int> parse_volume(const std::string& text);
std::string format_volume(int percent);

// $XDG_CONFIG_HOME/kelvra/volume, or ~/.config/kelvra/volume; empty when
// neither says where.
std::string volume_file(const char* xdg_config_home, const char* home);

// The remembered volume, or the default; and remembering one (false with
// the reason when it cannot be written).
int load_volume();
bool save_volume(int percent, std::string& why);

}  // namespace desktop
