#include "kelvra_tool/record_options.h"

#include "hosts/keys/key_script.h"
#include "kelvra_tool/run_options.h"

namespace kelvra_tool {

cli::ArgsSpec record_args_spec() {
  cli::ArgsSpec options = run_args_spec();
  for (cli::OptionSpec o : {cli::OptionSpec{"--fps", cli::OptionSpec::Value},
                            cli::OptionSpec{"--native", cli::OptionSpec::Flag},
                            cli::OptionSpec{"--scale", cli::OptionSpec::Value},
                            cli::OptionSpec{"--from", cli::OptionSpec::Value},
                            cli::OptionSpec{"--to", cli::OptionSpec::Value}})
    options.options.push_back(o);
  options.min_positional = 1;
  options.max_positional = 1;
  options.positional_hint = "give OUT: a .mkv, .mp4, .webm or .gif file, or a folder";
  return options;
}

std::optional<recording::RecordOptions> parse_record_options(const cli::CommandLine& line, std::string& error) {
  recording::RecordOptions o;
  auto run = parse_run_options(line, error);
  if (!run) return std::nullopt;
  o.run = std::move(*run);
  o.out = line.positional.at(0);
  if (o.out.empty()) return error = "OUT is empty", std::nullopt;
  o.framing = line.has("--native") ? recording::Framing::Native : recording::Framing::Aspect4x3;
  o.scale = o.framing == recording::Framing::Native ? 1 : recording::kDefaultScale;
  if (const std::string* scale = line.value("--scale")) {
    const auto s = cli::parse_number(*scale, 1, recording::kMostScale);
    if (!s) return error = "--scale takes a whole number from 1 to " + std::to_string(recording::kMostScale), std::nullopt;
    o.scale = static_cast<int>(*s);
  }
  if (const std::string* fps = line.value("--fps")) {
    o.fps = recording::parse_rate(*fps);
    if (!o.fps) return error = "--fps takes frames per second, e.g. 60 or 30000/1001 (at most 1000)", std::nullopt;
  }
  for (const auto& [name, at] : {std::pair{"--from", &o.from}, std::pair{"--to", &o.to}}) {
    const std::string* text = line.value(name);
    if (!text) continue;
    const auto t = keys::parse_duration(*text);
    if (!t) return error = std::string(name) + ": not a time: '" + *text + "' (e.g. 12.5s, 1500ms, 900f)", std::nullopt;
    *at = *t;
  }
  if (o.to <= o.from) return error = "--to must come after --from", std::nullopt;
  return o;
}

}  // namespace kelvra_tool
