// How loud a host plays the PC's mix: the window at its volume, and a
// recording.
//
// The PC's mix keeps a full swing of one D/A converter linear just under
// full scale, so a sample centred on 80h, as music is, reaches only half of
// it: the demo measures -25.7 LUFS as the PC makes it. At 100 % a host plays
// it 9.5 dB louder, about -16 LUFS, the level of ordinary desktop media; the
// mixer's own soft limit bends the rare louder peak, so nothing clips.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "pc/audio/mixer.h"

namespace pc::audio {

constexpr int kListeningDefaultPercent = 100;
constexpr int kListeningMostPercent = 150;
constexpr double kListeningFullGain = 3.0;  // +9.5 dB at 100 %

// The gain for a volume, growing with its square as loudness is heard.
constexpr double listening_gain(int percent, bool muted = false) {
  if (muted || percent <= 0) return 0.0;
  const double p = percent / 100.0;
  return kListeningFullGain * p * p;
}

// The gain applied to the mix's frames through the soft limit, in the
// single precision a host's sound thread holds it in.
inline void apply_listening_gain(int16_t* frames, size_t count, float gain) {
  if (gain == 1.0f) return;
  for (size_t i = 0; i < count; ++i)
    frames[i] = static_cast<int16_t>(std::lround(Mixer::limit(frames[i] * static_cast<double>(gain))));
}

}  // namespace pc::audio
