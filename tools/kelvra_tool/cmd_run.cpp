// kelvra-tool run: the show on an emulated PC with a virtual clock.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/headless/run.h"
#include "kelvra_tool/command.h"
#include "kelvra_tool/run_options.h"
#include "recording/interrupts.h"

namespace {

// Runs the show headless: it parses the options, checks the folder and the output paths, then
// gives run_headless a set of callbacks and turns its report into messages and an exit status. The
// show's text goes to standard output and the tool's own words to standard error, and a shared
// flag remembers whether the text stopped in the middle of a line. Signals are not handled by
// ending the process; a callback reports them, and the first one decides the exit status.
const char kUsage[] =
    "usage: kelvra-tool run [--dir DIR] [--keys SCRIPT] [--trace FILE]\n"
    "                       [--shot-at TIME:FILE.png]... [--shot-on-key N:FILE.png]...\n"
    "                       [--memory KIB] [--no-vga] [--no-sound-card]\n"
    "                       [--start-time YYYY-MM-DDTHH:MM:SS] [--wav FILE] [--force]\n"
    "\n"
    "Runs the show in DIR (default: the current directory) on an emulated PC\n"
    "whose clock runs only while the show waits, so a long show takes moments.\n"
    "The show's console text goes to standard output; the exit status is the\n"
    "show's, or 3 when the show waits for a key after the script has run out.\n"
    "\n"
    "  --keys SCRIPT       keys and delays, e.g. \"5 +8s space +8s esc\": a key is a\n"
    "                      printable character or esc enter space tab backspace up\n"
    "                      down left right home end pgup pgdn ins del f1..f12\n"
    "                      ctrl-c ctrl-break, or 0xSSAA (scan code, character);\n"
    "                      stop ends the show as a closed window does; +N seconds,\n"
    "                      +Nms, +Nus, +Nns, +Nf (70.086 Hz frames); a last delay\n"
    "                      keeps the script going until then. @FILE reads the\n"
    "                      script from FILE (as kelvra --keys-out writes it)\n"
    "  --trace FILE        every port write, DOS call, INT 10h, driver call and\n"
    "                      retrace as JSON Lines\n"
    "  --shot-at T:F       PNG of the screen at time T (e.g. 12.5s, 1500ms, 900f, 8000000000ns)\n"
    "  --shot-on-key N:F   PNG of the screen when the show's N-th key read returns\n"
    "  --memory KIB        free conventional memory (default 512, at most 560)\n"
    "  --no-vga            the PC's display refuses mode 13h\n"
    "  --no-sound-card     no Sound Blaster answers\n"
    "  --start-time T      the PC's date and time at power-on (default 2026-01-01T12:00:00)\n"
    "  --wav FILE          the PC's sound from power-on to the end of the run, as\n"
    "                      heard: mono 48 kHz 16-bit PCM WAV\n"
    "  --force             replace the trace, the sound or a screenshot if it is there\n"
    "\n"
    "Each file is written beside its place and put there only when whole. SIGINT\n"
    "(Ctrl-C), SIGTERM or SIGHUP ends the run where the show is, through its\n"
    "orderly shutdown; the files then hold the run to there, and a line says so\n"
    "(exit status 130, 143, 129).\n";

// Every file the run writes.
std::vector<std::string> output_paths(const headless::RunOptions& o) {
  // An empty trace or sound path means that file was not asked for, while each screenshot in the
  // list has its own path. The result serves both the check for existing files and the wording of
  // the message after a signal, so a new kind of output belongs here too.
  std::vector<std::string> paths;
  if (!o.trace_path.empty()) paths.push_back(o.trace_path);
  if (!o.wav_path.empty()) paths.push_back(o.wav_path);
  for (const auto& shot : o.shots) paths.push_back(shot.path);
  return paths;
}

int run(const kelvra_tool::Context& tool, const cli::CommandLine& line) {
  std::string error;
  bool unreadable = false;
  const auto options = kelvra_tool::parse_run_options(line, error, &unreadable);
  // Input that could not be read is reported as bad input; other failures to parse fall through to
  // the usage error.
  if (!options && unreadable) {
    tool.error(error);
    return kelvra_tool::kExitBadInput;
  }
  if (!options) return tool.usage_error(error);
  std::error_code dir_error;
  if (!std::filesystem::is_directory(options->machine.dir, dir_error)) {
    tool.error(options->machine.dir + " is not a folder");
    return kelvra_tool::kExitBadInput;
  }
  // The endings are checked first, so a wrongly named file is refused before the question of
  // replacing anything comes up.
  if (!options->wav_path.empty() && !tool.named_for(options->wav_path, ".wav", "WAV")) return kelvra_tool::kExitBadInput;
  for (const auto& shot : options->shots)
    if (!tool.named_for(shot.path, ".png", "PNG")) return kelvra_tool::kExitBadInput;
  // All paths are checked before the run starts, so one file that may not be replaced stops the
  // command before the show is played.
  for (const std::string& path : output_paths(*options))
    if (!tool.may_write(line, path)) return kelvra_tool::kExitBadInput;
  // The show's text often ends without a line end (its loading markers):
  // on a terminal the tool's own words start on a line of their own.
  static bool console_mid_line = false;
  headless::RunOutput output;
  output.console = [](const char* text, size_t length) {
    // Written by length because the text need not end with a zero. It is flushed at once so that
    // the show's output appears as it is made, even without a line end.
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
    // An empty piece of text leaves the flag alone, since it does not move the cursor. After
    // "Loading." the flag is true; after "Loading.\n" it is false.
    if (length > 0) console_mid_line = text[length - 1] != '\n';
  };
  output.message = [&tool](const std::string& text) {
    // The two streams are buffered separately, so the show's text is pushed out first to come
    // before the message.
    std::fflush(stdout);
    // The extra line end is needed only when both streams are terminals. It goes to standard
    // error, so the show's text on standard output stays exactly as the show wrote it.
    if (console_mid_line && isatty(STDOUT_FILENO) && isatty(STDERR_FILENO)) std::fputc('\n', stderr);
    // The message leaves the cursor at the start of a line, so a second message in a row must not
    // add another line end.
    console_mid_line = false;
    tool.error(text);
  };
  // The show's text has standard output to itself: where the files went is
  // said with the tool's own words, on standard error.
  output.written = [&output](const std::string& path, const std::string& what) { output.message(path + ": " + what); };
  // From here a signal ends the run where the show is.
  const recording::Interrupts interrupts;
  // Asked during the run, so the lambda's reference requires the Interrupts object to live until
  // run_headless has returned.
  output.interrupted = [&interrupts] { return interrupts.count() > 0; };
  headless::RunReport report;
  const int status = headless::run_headless(tool.show, *options, output, &report);
  // The report tells why the run stopped, which the status alone does not. Only the two stops made
  // by the host get a message here; otherwise the status is passed on without comment.
  if (report.outcome.stopped == pc::StopReason::by_host(headless::kInterrupted)) {
    char at[64];
    // The stop time is in nanoseconds of the show's clock, so 12500000000 is printed as "12.500
    // s".
    std::snprintf(at, sizeof at, "%.3f s", static_cast<double>(report.outcome.stopped_at) / 1e9);
    output.message(recording::signal_name(interrupts.first()) + ": the run was ended at " + at +
                   " of the show" + (output_paths(*options).empty() ? "" : "; its files hold it to there"));
    // Replaces the status of the run with one for the first signal, which a later signal does not
    // change: 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP.
    return recording::exit_status_after(interrupts.first());
  }
  if (report.outcome.stopped == pc::StopReason::by_host(headless::kScriptRanOut))
    output.message("the show waited for a key after the script had run out; it was stopped");
  return status;
}

}  // namespace

KELVRA_TOOL_COMMAND("run", "run a show headless on the emulated PC, with a key script", kUsage,
                    kelvra_tool::run_args_spec(), run);
