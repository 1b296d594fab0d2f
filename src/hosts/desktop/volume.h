// The window's volume: a comfort of the host that the show never sees.
//
// The PC's mix keeps a full swing of one D/A converter linear just under
// full scale, so a sample centred on 80h, as music is, reaches only half of
// it: the demo measures -25.7 LUFS as the PC makes it. At 100 % the window
// plays it 9.5 dB louder, about -16 LUFS, the level of ordinary desktop
// media; the mixer's own soft limit bends the rare louder peak.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace desktop {

constexpr int kVolumeDefaultPercent = 100;
constexpr int kVolumeMostPercent = 150;
constexpr int kVolumeStepPercent = 10;
constexpr double kVolumeFullGain = 3.0;  // +9.5 dB at 100 %

// The gain for a volume, growing with its square as loudness is heard.
constexpr double volume_gain(int percent, bool muted) {
  if (muted || percent <= 0) return 0.0;
  const double p = percent / 100.0;
  return kVolumeFullGain * p * p;
}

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
