// Sub-commands of kelvra-tool. Each lives in its own file and registers
// itself, so that main() knows them all without a central list to edit.
#pragma once
#include <string>
#include <vector>

namespace kelvra_tool {

// Exit statuses shared by every command.
constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;

// A command gets its own arguments (without the program and command names)
// and returns the process's exit status.
using CommandFn = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* summary;  // one line for the overview
  CommandFn run;
};

struct CommandRegistration {
  explicit CommandRegistration(Command command);
};

const std::vector<Command>& commands();

}  // namespace kelvra_tool

#define KELVRA_TOOL_CONCAT2(a, b) a##b
#define KELVRA_TOOL_CONCAT(a, b) KELVRA_TOOL_CONCAT2(a, b)
#define KELVRA_TOOL_COMMAND(name, summary, fn)                                         \
  static const ::kelvra_tool::CommandRegistration KELVRA_TOOL_CONCAT(kelvra_tool_reg_, \
                                                                     __LINE__){         \
      ::kelvra_tool::Command{name, summary, fn}}
