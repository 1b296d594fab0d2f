// What a host attaches to the PC, once, when it builds the machine: where
// the console text, the frames, the sound and the trace go, and what it
// wants to hear of the program's key reads and port writes. Every hook may
// be left empty; the PC then spends nothing on it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "pc/display.h"
#include "pc/keys.h"
#include "pc/timeline.h"

namespace pc {

namespace audio {
class AudioOut;
}
class Trace;

// Where a waiting program stands, for a host's choice to stop taking frames.
struct FrameWait {
  uint8_t mode = 0x03;          // the VGA's mode
  Nanos last_frame_shown = -1;  // the last frame handed to the host
  Nanos last_program_op = 0;    // the program's last operation
};

struct Hooks {
  // The program's console text, byte for byte (the host's standard output).
  std::function<void(const char*, size_t)> console;
  // A note for the user from the machine itself (standard error).
  std::function<void(const std::string&)> notice;
  // Every vertical retrace, with the frame just shown.
  std::function<void(const DisplaySnapshot&)> frame;
  // While the program waits for a key: true to stop taking frames until it
  // acts again (a still picture costs nothing). Not asked while tracing,
  // which records every retrace.
  std::function<bool(const FrameWait&)> pause_frames;
  // Every key (and every stop the host asked for) as it reaches the PC, at
  // its time: a script that types the same at the same times replays the run.
  std::function<void(Nanos, const KeyStroke&)> typed;
  // Each time a key read of the program returns (1 for the first).
  std::function<void(int)> key_read;
  // Every byte the program writes to a port, with its time.
  std::function<void(Nanos, uint16_t, uint8_t)> port_out;
  // The run's trace (retraces included) and the sound's destination.
  Trace* trace = nullptr;
  audio::AudioOut* audio = nullptr;
};

}  // namespace pc
