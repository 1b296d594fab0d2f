// The headless host: a program run on the emulated PC with the virtual
// clock, typed at by a key script, with its trace, screenshots and sound
// written to files. A ten-minute show takes moments.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "pc/host_link.h"
#include "pc/machine.h"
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
  std::string trace_path;  // JSON Lines; empty: none
  std::vector<Shot> shots;
  std::string wav_path;    // the PC's sound as heard; empty: none
};

// Where the run's words go: the program's console text, byte for byte, and
// the host's own messages, one line each.
struct RunOutput {
  std::function<void(const char*, size_t)> console;
  std::function<void(const std::string&)> message;
};

// Exit statuses of a run besides the program's own.
constexpr int kExitRunFailed = 1;    // a file of the run could not be written, or a screenshot taken
constexpr int kExitScriptEnded = 3;  // the program waited for a key after the script ran out

// Runs `program` to its end and returns the exit status: the program's,
// unless the run's files failed or the script ran out first.
int run_headless(const pc::Program& program, const RunOptions& options, const RunOutput& output);

}  // namespace headless
