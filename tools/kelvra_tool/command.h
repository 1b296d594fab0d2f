// Sub-commands of kelvra-tool. Each lives in its own file and registers
// itself, so that main() knows them all without a central list to edit;
// main() parses every command's arguments the same way and answers a usage
// error or --help before the command runs.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/args.h"
#include "pc/program.h"

namespace kelvra_tool {

// Exit statuses shared by every command.
constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;

// What main() hands to a command besides its arguments.
struct Context {
  const pc::Program& show;  // the program the PC runs
  const char* name;         // the command's name, for its messages
  const char* usage;
  // "kelvra-tool NAME: TEXT" on standard error.
  void error(const std::string& text) const;
  // The same with the usage after it; returns kExitUsage.
  int usage_error(const std::string& text) const;
  // Whether `path` may be written: a file already there is replaced only
  // with --force. Says why not.
  bool may_write(const cli::CommandLine& args, const std::filesystem::path& path) const;
  // Whether `path` is named for the one format the command writes there
  // (".png", ".wav"); says why not.
  bool named_for(const std::filesystem::path& path, const char* extension, const char* format) const;
};

// Every command that writes files takes --force to replace one.
inline const cli::OptionSpec kForce{"--force", cli::OptionSpec::Flag};

using CommandFn = int (*)(const Context& context, const cli::CommandLine& args);

struct Command {
  const char* name;
  const char* summary;  // one line for the overview
  const char* usage;    // the whole --help text
  cli::ArgsSpec args;
  CommandFn run;
};

struct CommandRegistration {
  explicit CommandRegistration(Command command);
};

const std::vector<Command>& commands();

// Parses `args` for `command` and runs it: the process's exit status.
int run_command(const Command& command, const pc::Program& show, const std::vector<std::string>& args);

}  // namespace kelvra_tool

#define KELVRA_TOOL_CONCAT2(a, b) a##b
#define KELVRA_TOOL_CONCAT(a, b) KELVRA_TOOL_CONCAT2(a, b)
#define KELVRA_TOOL_COMMAND(...)                                                                       \
  static const ::kelvra_tool::CommandRegistration KELVRA_TOOL_CONCAT(kelvra_tool_reg_, __LINE__){ \
      ::kelvra_tool::Command{__VA_ARGS__}}
