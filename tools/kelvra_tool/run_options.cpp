/*
 * Defines the options of a headless run and turns a parsed command line into a
 * headless::RunOptions. Plain values are copied or range-checked first, then the start time, the
 * screenshots and last the key script, which alone may need a file to be read. The first failure
 * stops the parse with one reason in error, and the half-filled options are dropped. run_args_spec
 * and parse_run_options must agree on the option names, since one accepts what the other looks up.
 */
#include "kelvra_tool/run_options.h"

#include <cstdio>

#include "hosts/keys/key_script.h"
#include "pc/dos/dates.h"

namespace kelvra_tool {

namespace {

// Splits at the first colon, so the path may hold more of them: "12.5s:a:b.png" gives "12.5s" and
// "a:b.png". An empty side, as in ":a.png" or "5s:", is refused, and left and path are then not
// written.
bool split_shot(const std::string& value, std::string& left, std::string& path) {
  const auto colon = value.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) return false;
  left = value.substr(0, colon);
  path = value.substr(colon + 1);
  return true;
}

// Both kinds of shot go into one list, those by time first and those by key after, whatever their
// order on the command line.
bool parse_shots(const cli::CommandLine& line, std::vector<headless::Shot>& shots, std::string& error) {
  for (const std::string& v : line.all("--shot-at")) {
    std::string when, path;
    if (!split_shot(v, when, path)) return error = "--shot-at needs TIME:FILE.png", false;
    const auto t = keys::parse_duration(when);
    if (!t)
      return error = "--shot-at: not a time: '" + when + "' (e.g. 12.5s, 1500ms, 900f; at most " +
                     keys::longest_delay_words() + ")",
             false;
    // The 0 is the key number. Keys count from 1 below, so a 0 there tells a shot by time from one
    // by key, even for a shot at time 0.
    shots.push_back(headless::Shot{*t, 0, path});
  }
  for (const std::string& v : line.all("--shot-on-key")) {
    std::string n, path;
    if (!split_shot(v, n, path)) return error = "--shot-on-key needs N:FILE.png", false;
    // The upper bound fits a 32-bit int, so the cast below keeps the number.
    const auto k = cli::parse_number(n, 1, 1'000'000'000);
    if (!k) return error = "--shot-on-key: not a key number: '" + n + "'", false;
    shots.push_back(headless::Shot{0, static_cast<int>(*k), path});
  }
  return true;
}

}  // namespace

// The two --shot options are Repeated, and parse_shots walks all of their values. The 0, 0 refuses
// positional arguments; a command that builds on this table sets its own bounds.
cli::ArgsSpec run_args_spec() {
  return cli::ArgsSpec{{{"--dir", cli::OptionSpec::Value},
                   {"--keys", cli::OptionSpec::Value},
                   {"--trace", cli::OptionSpec::Value},
                   {"--shot-at", cli::OptionSpec::Repeated},
                   {"--shot-on-key", cli::OptionSpec::Repeated},
                   {"--memory", cli::OptionSpec::Value},
                   {"--no-vga", cli::OptionSpec::Flag},
                   {"--no-sound-card", cli::OptionSpec::Flag},
                   {"--start-time", cli::OptionSpec::Value},
                   {"--wav", cli::OptionSpec::Value},
                   {"--force", cli::OptionSpec::Flag}},
                  0,
                  0,
                  "takes no arguments besides its options"};
}

// Both results are written only after every field has passed, so a refused text leaves date and
// time as they were.
bool parse_start_time(const std::string& text, pc::DosDate& date, pc::DosTime& time) {
  int y, mo, d, h, mi, s;
  char tail;
  // The last %c catches anything after the seconds: a full match gives 6 conversions, while
  // "1990-01-01T12:00:00Z" gives 7 and is refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return false;
  // The day is held to its month, so 1990-02-30 fails as 30 > 28. The tests below zero are needed
  // because %2d also reads a sign, as in "-5".
  if (y < pc::dos::kFirstYear || y > pc::dos::kLastYear || d < 1 || d > pc::dos::days_in_month(y, mo) || h > 23 || mi > 59 || s > 59 || h < 0 ||
      mi < 0 || s < 0)
    return false;
  date = pc::DosDate{static_cast<uint16_t>(y), static_cast<uint8_t>(mo), static_cast<uint8_t>(d)};
  time = pc::DosTime{static_cast<uint8_t>(h), static_cast<uint8_t>(mi), static_cast<uint8_t>(s), 0};
  return true;
}

std::optional<headless::RunOptions> parse_run_options(const cli::CommandLine& line, std::string& error,
                                                      bool* unreadable) {
  headless::RunOptions o;
  if (const std::string* dir = line.value("--dir")) o.machine.dir = *dir;
  if (const std::string* trace = line.value("--trace")) o.trace_path = *trace;
  if (const std::string* wav = line.value("--wav")) o.wav_path = *wav;
  // 0 is a valid amount. Without the option the machine keeps its default.
  if (const std::string* kib = line.value("--memory")) {
    const auto v = cli::parse_number(*kib, 0, pc::kMostFreeMemoryKib);
    if (!v) return error = "--memory takes 0 to " + std::to_string(pc::kMostFreeMemoryKib) + " (KiB)", std::nullopt;
    o.machine.free_memory_kib = static_cast<uint32_t>(*v);
  }
  // The options take hardware away, so a command line that names neither gives a machine with
  // both.
  o.machine.vga_present = !line.has("--no-vga");
  o.machine.sound_card_present = !line.has("--no-sound-card");
  if (const std::string* start = line.value("--start-time");
      start && !parse_start_time(*start, o.machine.start_date, o.machine.start_time))
    return error = "--start-time takes YYYY-MM-DDTHH:MM:SS (" + std::to_string(pc::dos::kFirstYear) + " to " +
                       std::to_string(pc::dos::kLastYear) + ")", std::nullopt;
  if (!parse_shots(line, o.shots, error)) return std::nullopt;
  if (const std::string* keys = line.value("--keys")) {
    // A script from a file that is not one is the file's fault, not the
    // command line's, and is named with it.
    const bool from_file = !keys->empty() && (*keys)[0] == '@';
    // When the text cannot be had, the parser is not run and the error is the one script_text
    // left. When the text was had but does not parse, the file's name goes in front: for
    // "@demo.keys" the message begins "--keys: demo.keys: ".
    const auto script = keys::script_text(*keys, error);
    const bool parsed = script && keys::parse_key_script(*script, o.keys, error, &o.script_end);
    if (script && !parsed && from_file) error = keys->substr(1) + ": " + error;
    if (!parsed) {
      // Set for a failure of --keys alone: true for a script from a file, false for one typed on
      // the line. Other refusals leave it as it was, so the caller gives it a value beforehand.
      if (unreadable) *unreadable = from_file;
      return error = "--keys: " + error, std::nullopt;
    }
  }
  return o;
}

}  // namespace kelvra_tool
