/*
 * Turns the command line of a recording into a recording::RecordOptions. The accepted options are
 * those of a headless run with the recording's own added, and parsing follows the same split:
 * parse_run_options fills the run part first, then the rest is read here. Numbers and times are
 * checked one by one, and the range from --from to --to is judged once both ends are known. The
 * first thing wrong ends the parse with its reason in error.
 */
#include "kelvra_tool/record_options.h"

#include <cstdio>

#include "hosts/keys/key_script.h"
#include "kelvra_tool/run_options.h"

namespace kelvra_tool {

namespace {

// Nanoseconds as seconds to three decimals, for messages: 1500000000 gives "1.500 s".
std::string seconds(pc::Nanos t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(t) / 1e9);
  return text;
}

}  // namespace

cli::ArgsSpec record_args_spec() {
  cli::ArgsSpec options = run_args_spec();
  // These are appended to run's table, so whatever parse_run_options looks up is accepted here
  // too.
  for (cli::OptionSpec o : {cli::OptionSpec{"--fps", cli::OptionSpec::Value, "50 35 30 25 10"},
                            cli::OptionSpec{"--native", cli::OptionSpec::Flag},
                            cli::OptionSpec{"--scale", cli::OptionSpec::Value, "1 2 3 4"},
                            cli::OptionSpec{"--from", cli::OptionSpec::Value},
                            cli::OptionSpec{"--to", cli::OptionSpec::Value},
                            cli::OptionSpec{"--volume", cli::OptionSpec::Value, "50 100 150"}})
    options.options.push_back(o);
  // run takes no positional argument; a recording needs exactly one, and parse_record_options
  // relies on it when it reads positional 0.
  options.min_positional = 1;
  options.max_positional = 1;
  options.positional_hint = "give OUT: a .mkv, .mp4, .webm or .gif file, or a folder";
  return options;
}

std::optional<recording::RecordOptions> parse_record_options(const cli::CommandLine& line, std::string& error,
                                                             bool* unreadable) {
  recording::RecordOptions o;
  // A failure here passes on with its message unchanged. The refusals below do not touch
  // `unreadable`, since they concern the line itself.
  auto run = parse_run_options(line, error, unreadable);
  if (!run) return std::nullopt;
  o.run = std::move(*run);
  o.out = line.positional.at(0);
  // The comma operator sets the message and then yields nullopt as the value returned; the other
  // refusals have the same form.
  if (o.out.empty()) return error = "OUT is empty", std::nullopt;
  o.framing = line.has("--native") ? recording::Framing::Native : recording::Framing::Aspect4x3;
  o.replace = line.has("--force");
  if (const std::string* scale = line.value("--scale")) {
    const auto s = cli::parse_number(*scale, 1, recording::kMostScale);
    if (!s) return error = "--scale takes a whole number from 1 to " + std::to_string(recording::kMostScale), std::nullopt;
    o.scale = static_cast<int>(*s);
  }
  if (const std::string* fps = line.value("--fps")) {
    o.fps = recording::parse_rate(*fps);
    if (!o.fps) return error = "--fps takes frames per second, e.g. 60 or 30000/1001 (at most 1000)", std::nullopt;
  }
  // Each name is paired with the field it fills, so both ends share one parser and one message. An
  // end that is not given keeps its default from RecordOptions.
  for (const auto& [name, at] : {std::pair{"--from", &o.from}, std::pair{"--to", &o.to}}) {
    const std::string* text = line.value(name);
    if (!text) continue;
    const auto t = keys::parse_duration(*text);
    if (!t)
      return error = std::string(name) + ": not a time: '" + *text + "' (e.g. 12.5s, 1500ms, 900f; at most " +
                     keys::longest_delay_words() + ")",
             std::nullopt;
    *at = *t;
  }
  // Defaults take part in this test as well, so it must follow the loop. Equal times are refused
  // too.
  if (o.to <= o.from) return error = "--to must come after --from", std::nullopt;
  // A frame is taken at its retrace, not when it first shows. A short range that lies between two
  // retraces therefore passes the order test above and would still record nothing; the message
  // names the time that --to has to reach.
  if (!recording::range_holds_a_frame(o.from, o.to)) {
    const pc::Nanos taken = pc::retrace_start_ns(pc::frame_at(o.from));
    return error = "--from " + seconds(o.from) + " to --to " + seconds(o.to) + " holds no frame: the frame on screen at " +
                   seconds(o.from) + " is taken at its retrace, " + seconds(taken) + "; give a --to of at least that",
           std::nullopt;
  }
  if (const std::string* volume = line.value("--volume")) {
    const auto v = cli::parse_number(*volume, 0, pc::audio::kListeningMostPercent);
    if (!v)
      return error = "--volume takes a percentage from 0 to " + std::to_string(pc::audio::kListeningMostPercent) +
                     " as the window's volume (default 100)",
             std::nullopt;
    // The bound just checked keeps the cast from losing anything. 0 is accepted and is a value of
    // its own, not "unset".
    o.volume_percent = static_cast<int>(*v);
  }
  return o;
}

}  // namespace kelvra_tool
