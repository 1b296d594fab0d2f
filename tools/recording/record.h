// kelvra-tool record's work: a show played on the virtual clock into a
// video file (through ffmpeg) or a folder of PNG frames and a WAV.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "hosts/headless/run.h"
#include "pc/program.h"
#include "recording/plan.h"

namespace recording {

struct RecordOptions {
  headless::RunOptions run;
  std::string out;
  Framing framing = Framing::Aspect4x3;
  int scale = kDefaultScale;
  std::optional<Rate> fps;  // nullopt: every frame of the VGA (50 a second for a GIF)
  pc::Nanos from = 0;
  pc::Nanos to = pc::kNever;
};

struct RecordOutput {
  // The tool's own messages, one line each.
  std::function<void(const std::string&)> message;
  // Where the progress bar goes; nullptr for none.
  std::FILE* progress = nullptr;
  // Where the closing line goes (what was recorded, into which file, how
  // fast); nullptr for none.
  std::FILE* summary = nullptr;
};

// Exit statuses besides 0.
constexpr int kExitRecordFailed = 1;  // no encoder, or the file could not be made

// Records the run and returns the exit status.
int record(const pc::Program& program, const RecordOptions& options, const RecordOutput& output);

}  // namespace recording
