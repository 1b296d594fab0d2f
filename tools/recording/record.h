// kelvra-tool record's work: a show played on the virtual clock into a
// video file (through ffmpeg), a GIF, or a folder of PNG frames and a WAV,
// made beside OUT and put in its place only when whole.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "hosts/headless/run.h"
#include "pc/audio/listening.h"
#include "pc/program.h"
#include "recording/plan.h"

namespace recording {

struct RecordOptions {
  headless::RunOptions run;
  std::string out;
  Framing framing = Framing::Aspect4x3;  // a GIF is always native
  std::optional<int> scale;  // nullopt: 2 at 4:3, 1 for native pixels and a GIF
  std::optional<Rate> fps;  // nullopt: every frame of the VGA (50 a second for a GIF)
  pc::Nanos from = 0;
  pc::Nanos to = pc::kNever;
  int volume_percent = pc::audio::kListeningDefaultPercent;  // as the window's volume
  bool replace = false;  // an old recording at OUT may be replaced (--force)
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
// After SIGINT, SIGTERM or SIGHUP: 128 + the signal's number (130, 143, 129).

// Records the run and returns the exit status.
int record(const pc::Program& program, const RecordOptions& options, const RecordOutput& output);

}  // namespace recording
