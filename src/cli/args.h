// The one command-line parser of kelvra and kelvra-tool: a command declares its options
// and how many positional arguments it takes, and gets them back parsed or a
// one-line reason. Pure: no output, no exit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cli {

struct OptionSpec {
  enum Kind { Flag, Value, Repeated };
  const char* name;  // with its dashes: "--slot"
  Kind kind = Flag;
  // What the shell's completion offers for the value: the values, space
  // apart ("none triangular shaped"), or "$COMMAND" whose output's lines
  // are; empty: a file name.
  const char* choices = "";
};

struct CommandLine {
  std::vector<std::string> positional;
  std::set<std::string> flags;
  // Value options keep their last value; Repeated ones every value in order.
  std::map<std::string, std::vector<std::string>> values;
  bool help = false;

  bool has(const std::string& name) const { return flags.count(name) > 0 || values.count(name) > 0; }
  // The value of a Value option, or nullptr when not given.
  const std::string* value(const std::string& name) const;
  // Every value of a Repeated option, in the order given.
  std::vector<std::string> all(const std::string& name) const;
};

struct ArgsSpec {
  std::vector<OptionSpec> options;
  size_t min_positional = 0;
  size_t max_positional = 0;
  const char* positional_hint = "";  // what to say when the count is wrong
};

// "--help" or "-h" anywhere asks for help, and nothing else is checked then.
// "--name=value" and "--name value" are the same; "--" ends the options. An
// unknown option's reason names the nearest known one, if one is near.
std::optional<CommandLine> parse_command_line(const ArgsSpec& spec, const std::vector<std::string>& args,
                                              std::string& error);

// A whole unsigned number within [lo, hi], or nothing.
std::optional<uint64_t> parse_number(const std::string& s, uint64_t lo, uint64_t hi);

}  // namespace cli
