/*
 * Sorts a program's arguments into flags, values and positionals according to its option table.
 * parse_command_line goes over them twice: once for a help request, which ends the work, and once
 * to take each argument in turn. The first mistake stops the second pass with a reason in `error`,
 * and the positionals are counted only after it. What was given is then looked up by the option's
 * full name, dashes included.
 */
#include "cli/args.h"

#include <algorithm>
#include <charconv>

#include "cli/suggest.h"

namespace cli {

// The pointer leads into `values`, so it lasts no longer than this CommandLine.
const std::string* CommandLine::value(const std::string& name) const {
  const auto it = values.find(name);
  return it == values.end() || it->second.empty() ? nullptr : &it->second.back();
}

std::vector<std::string> CommandLine::all(const std::string& name) const {
  const auto it = values.find(name);
  return it == values.end() ? std::vector<std::string>{} : it->second;
}

namespace {

const OptionSpec* find_option(const ArgsSpec& spec, const std::string& name) {
  const auto it = std::find_if(spec.options.begin(), spec.options.end(),
                               [&](const OptionSpec& o) { return name == o.name; });
  return it == spec.options.end() ? nullptr : &*it;
}

bool is_help(const std::string& a) { return a == "--help" || a == "-h"; }

// "unknown option --dmeo; did you mean '--demo'?"
std::string unknown_option(const ArgsSpec& spec, const std::string& name) {
  // --help is recognised apart from the table, so it is added here to be suggested too.
  std::vector<std::string> known = {"--help"};
  for (const OptionSpec& o : spec.options) known.push_back(o.name);
  const std::string guess = did_you_mean(name, known);
  return "unknown option " + name + (guess.empty() ? "" : "; " + guess);
}

}  // namespace

std::optional<CommandLine> parse_command_line(const ArgsSpec& spec, const std::vector<std::string>& args,
                                              std::string& error) {
  CommandLine line;
  bool options_ended = false;
  // This pass knows nothing of options that take a value: in "--out --help" it is still a request
  // for help. After "--" the same word is a plain argument.
  for (const std::string& a : args)
    if (a == "--") break;
    else if (is_help(a)) line.help = true;
  // The other fields are still empty here and the positional count is unchecked, so a caller must
  // look at `help` first.
  if (line.help) return line;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Words with a single dash, such as "-" or "-x", count as positional. The first "--" is
    // dropped; a second one is kept as an argument.
    if (options_ended || a.size() < 3 || a.compare(0, 2, "--") != 0) {
      if (!options_ended && a == "--") {
        options_ended = true;
        continue;
      }
      line.positional.push_back(a);
      continue;
    }
    // Splits at the first '=' only: "--a=b=c" is --a with the value "b=c". Without one, substr
    // takes the whole word.
    const size_t equals = a.find('=');
    const std::string name = a.substr(0, equals);
    const OptionSpec* option = find_option(spec, name);
    if (!option) {
      error = unknown_option(spec, name);
      return std::nullopt;
    }
    if (option->kind == OptionSpec::Flag) {
      // Even an empty value, as in "--flag=", is refused.
      if (equals != std::string::npos) {
        error = name + " takes no value";
        return std::nullopt;
      }
      line.flags.insert(name);
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = a.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // Takes the next word whatever it looks like, dashes included, and steps past it so that it
      // is not read again as an option.
      value = args[++i];
    } else {
      error = name + " needs a value";
      return std::nullopt;
    }
    auto& kept = line.values[name];
    if (option->kind == OptionSpec::Value) kept.clear();
    kept.push_back(std::move(value));
  }
  if (line.positional.size() < spec.min_positional || line.positional.size() > spec.max_positional) {
    error = spec.positional_hint;
    return std::nullopt;
  }
  return line;
}

std::optional<uint64_t> parse_number(const std::string& s, uint64_t lo, uint64_t hi) {
  uint64_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars accepts no leading space or sign and reports an empty or overflowing number in
  // `ec`. Stopping before the end refuses "12x".
  if (ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi) return std::nullopt;
  return v;
}

}  // namespace cli
