// Where the emulated PC's sound goes: every change of a sound source, placed
// at its exact time on the timeline. A host that wants sound attaches one;
// without one the PC is silent and spends nothing on sound.
#pragma once
#include <cstdint>
#include <vector>

#include "format/voice_blocks.h"
#include "pc/timeline.h"

namespace pc::audio {

class AudioOut {
 public:
  virtual ~AudioOut() = default;
  // A printer-port D/A converter (0: 278h, 1: 378h, 2: 3BCh) takes a new byte.
  virtual void printer_dac(int /*index*/, Nanos /*t*/, uint8_t /*value*/) {}
  // The Sound Blaster DSP's direct output (command 10h) takes a new byte.
  virtual void dsp_direct(Nanos /*t*/, uint8_t /*value*/) {}
  virtual void dsp_speaker(Nanos /*t*/, bool /*on*/) {}
  // The PC speaker plays a square wave of `hz` (0: silent).
  virtual void speaker_tone(Nanos /*t*/, uint32_t /*hz*/) {}
  // The voice driver starts playing `walk` over `chain` (a copy of the bytes
  // it was handed) at `t`; it stops at `voice_stop` or at the walk's end.
  virtual void voice_start(Nanos /*t*/, const std::vector<uint8_t>& /*chain*/, const format::VoiceWalk& /*walk*/) {}
  virtual void voice_stop(Nanos /*t*/) {}
  virtual void voice_pause(Nanos /*t*/) {}
  virtual void voice_continue(Nanos /*t*/) {}
  // The timeline has reached `t`: everything before it is final.
  virtual void advance(Nanos /*t*/) {}
};

}  // namespace pc::audio
