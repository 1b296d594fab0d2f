// The window's volume: a comfort of the host that the show never sees. Its
// gain is the one every host plays the PC's mix at (pc/audio/listening.h),
// so a recording at the same volume sounds as the window does.
#pragma once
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

// The old volume file's text ("80\n"): nullopt for anything else. kelvra
// kept the volume alone in $XDG_CONFIG_HOME/kelvra/volume before its
// settings file (settings.h), which reads it once.
std::optional<int> parse_volume(const std::string& text);

}  // namespace desktop
