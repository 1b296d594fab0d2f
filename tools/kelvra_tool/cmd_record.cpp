// kelvra-tool record: the show played on the virtual clock into a video.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kelvra_tool/command.h"
#include "kelvra_tool/record_options.h"
#include "recording/record.h"

namespace {

// Checks the command line and the paths, connects the recorder's messages, progress and summary to
// the terminal streams, and leaves the recording itself to recording::record, whose result is the
// exit status. Options are parsed first because the paths come from them; the output place and the
// show folder are then checked before the recorder is started. An error found here therefore ends
// the command before any of the show has been played.
const char kUsage[] =
    "usage: kelvra-tool record [--dir DIR] [--keys SCRIPT] [--start-time YYYY-MM-DDTHH:MM:SS]\n"
    "                          [--memory KIB] [--no-vga] [--no-sound-card]\n"
    "                          [--fps N] [--native] [--scale N] [--from TIME] [--to TIME]\n"
    "                          [--volume PERCENT] [--force] OUT\n"
    "\n"
    "Plays the show in DIR (default: the current directory) on the emulated PC's\n"
    "virtual clock, as `run` does, and records every frame the VGA shows with the\n"
    "sound as heard: the same show and script give the same file every time.\n"
    "The recording ends when the show has ended, or where it waits for a key\n"
    "after the script has run out, or at --to. The show's console text is not\n"
    "printed. Every option of run is taken (see 'kelvra-tool run --help').\n"
    "OUT is written beside its place and put there only when whole. SIGINT\n"
    "(Ctrl-C), SIGTERM or SIGHUP ends the recording where the show is, finishes\n"
    "the file there and says so (exit status 130, 143, 129); a second signal\n"
    "stops at once and leaves nothing.\n"
    "\n"
    "OUT, which is never replaced without --force:\n"
    "  .mkv    H.264 without loss (RGB) and FLAC: every pixel and sample exact\n"
    "  .mp4    H.264 4:2:0 at CRF 4 and AAC, for any player\n"
    "  .webm   VP9 without loss (RGB) and Opus\n"
    "  .gif    every frame exact at the VGA's own pixels, its own colours and\n"
    "          only what changed, no sound, every eighth frame; made here\n"
    "  a folder (new or empty, or with --force one holding a recording):\n"
    "          frame-000000.png ... and sound.wav\n"
    "Video files are made by ffmpeg (the Debian package ffmpeg).\n"
    "\n"
    "  --keys SCRIPT   as for run; @FILE reads it from FILE, such as one written\n"
    "                  by kelvra --keys-out, which replays that session exactly\n"
    "  --fps N         N frames a second (or N/M), each the VGA's frame on screen\n"
    "                  at its time; default every frame at the VGA's 70.086 Hz\n"
    "                  (a GIF: every eighth, 8.76 a second; at most 50)\n"
    "  --native        the VGA's own pixels, 320x200 or 720x400 (mode 13h doubled\n"
    "                  between bars when the text screen is recorded too), instead\n"
    "                  of 4:3 with sharp scaling as in the window (a GIF always)\n"
    "  --scale N       N times the size: 4:3 is 320N x 240N (default 2: 640x480;\n"
    "                  3 is the window's 960x720), native and GIF N times its\n"
    "                  pixels (default 1)\n"
    "  --from TIME     start at that time of the show (12.5s, 1500ms, 900f)\n"
    "  --to TIME       end there\n"
    "  --volume PERCENT  the sound as the window plays it at that volume (0 to\n"
    "                  150; default 100, about -16 LUFS for the demo)\n"
    "  --force         replace OUT if it is there\n";

int record(const kelvra_tool::Context& tool, const cli::CommandLine& line) {
  std::string error;
  // Separates two kinds of failure that both come back as no options: input that could not be
  // read, and a command line that is wrong. They differ in how they are reported, so the flag must
  // be looked at before the usage error below.
  bool unreadable = false;
  const auto options = kelvra_tool::parse_record_options(line, error, &unreadable);
  if (!options && unreadable) {
    tool.error(error);
    return kelvra_tool::kExitBadInput;
  }
  // Reached with no options only when the flag is not set, so this is a mistake in the command
  // line. Past this line the options can be dereferenced.
  if (!options) return tool.usage_error(error);
  // Passing an error_code makes is_directory return false instead of throwing when a path is
  // missing or cannot be examined. A missing OUT is thus treated as a file and goes to may_write,
  // while a missing show folder is reported as not being one.
  std::error_code dir_error;
  // A file is replaced only when asked; a folder is looked at by the
  // recording (new, empty, or an earlier recording with --force).
  if (!std::filesystem::is_directory(options->out, dir_error) && !tool.may_write(line, options->out))
    return kelvra_tool::kExitBadInput;
  // The folder with the show has a default, so this can fail even when --dir was not given a wrong
  // value, for instance if the current directory has been removed.
  if (!std::filesystem::is_directory(options->run.machine.dir, dir_error)) {
    tool.error(options->run.machine.dir + " is not a folder");
    return kelvra_tool::kExitBadInput;
  }
  recording::RecordOutput output;
  // Sends the recorder's messages through the tool's own error output, so they look like the
  // messages above. The lambda holds a reference to the tool, which outlives the call below.
  output.message = [&tool](const std::string& text) { tool.error(text); };
  // Progress is meant for someone watching. When standard error goes to a file or a pipe the
  // pointer is null, which keeps progress text out of logs.
  output.progress = ::isatty(STDERR_FILENO) ? stderr : nullptr;
  // The summary has standard output to itself, apart from messages and progress, so a script can
  // capture it alone.
  output.summary = stdout;
  return recording::record(tool.show, *options, output);
}

}  // namespace

// The argument rules come from a shared function rather than a list written here, so a change to
// the accepted options is made there and the usage text above has to be kept in step by hand.
KELVRA_TOOL_COMMAND("record", "record a show to video, every frame and the exact sound, on the virtual clock",
                    kUsage, kelvra_tool::record_args_spec(), record);
