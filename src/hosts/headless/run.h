// The headless host: a program run on the emulated PC with the virtual
// clock, typed at by a key script, with its trace, screenshots and sound
// written to files. A ten-minute show takes moments.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "pc/audio/mixer.h"
#include "pc/host_view.h"
#include "pc/keys.h"
#include "pc/program.h"

namespace headless {

// A screenshot: at a time on the timeline, or when the program's N-th key
// read returns (key_read > 0).
struct Shot {
  pc::Nanos at = 0;
  int key_read = 0;
  std::string path;
};

struct RunOptions {
  pc::MachineConfig machine;
  std::vector<pc::ScriptedKey> keys;
  pc::Nanos script_end = 0;  // keys may come until then (a script's last delay)
  std::string trace_path;  // JSON Lines; empty: none
  std::vector<Shot> shots;
  std::string wav_path;    // the PC's sound as heard; empty: none
};

// Where the run's words go: the program's console text, byte for byte, and
// the host's own messages, one line each; and, for a recorder, every frame
// and the sound.
struct RunOutput {
  std::function<void(const char*, size_t)> console;
  std::function<void(const std::string&)> message;
  // Each file of the run once it is whole: where it went and what it holds.
  std::function<void(const std::string& path, const std::string& what)> written;
  // Every vertical retrace, with the frame it ends, at its time. The PC is
  // there so that a recorder that has what it wants can ask for a stop.
  std::function<void(pc::Pc&, const pc::DisplaySnapshot&)> frame;
  // The PC's sound as heard from power-on (the mix --wav writes).
  pc::audio::FrameSink* sound = nullptr;
  // Asked a hundred times a second, from a thread of its own: true (a
  // signal came) ends the run where the program is, through its orderly
  // shutdown, stopped with kInterrupted; the run's files are finished up to
  // there.
  std::function<bool()> interrupted;
};

// How the run ended, for a host that cuts its own output.
struct RunReport {
  pc::RunOutcome outcome;
  pc::Nanos end = 0;  // the timeline's time when the program had ended
};

// Exit statuses of a run besides the program's own.
constexpr int kExitRunFailed = 1;    // a file of the run could not be written, or a screenshot taken
constexpr int kExitScriptEnded = 3;  // the program waited for a key after the script ran out

// The headless host's code for the stop when the program waits for a key
// after the script has run out (besides the script's own "stop").
constexpr pc::HostCode kScriptRanOut{2};
// Its code for the stop when the host was interrupted (RunOutput::interrupted).
constexpr pc::HostCode kInterrupted{3};

// Runs `program` to its end and returns the exit status: the program's,
// unless the run's files failed or the script ran out first. With `report`
// the caller learns how the run ended and says so itself: no line is
// written for a script that ran out.
int run_headless(const pc::Program& program, const RunOptions& options, const RunOutput& output,
                 RunReport* report = nullptr);

}  // namespace headless
