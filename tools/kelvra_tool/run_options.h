// kelvra-tool run's options, parsed without touching anything: the table of
// options the command accepts and their meaning as a headless run.
#pragma once
#include <optional>
#include <string>

#include "hosts/headless/run.h"
#include "cli/args.h"

namespace kelvra_tool {

// The options of `run`, shared by every command that runs a show headless.
cli::ArgsSpec run_args_spec();

// The run a parsed command line asks for; nullopt with a one-line reason.
// `unreadable`, when given, is set when the reason is a file the line names
// (a key script's) rather than the line itself.
std::optional<headless::RunOptions> parse_run_options(const cli::CommandLine& line, std::string& error,
                                                      bool* unreadable = nullptr);

// "YYYY-MM-DDTHH:MM:SS" as the PC's clock at power-on (DOS's years, 1980 to 2107).
bool parse_start_time(const std::string& text, pc::DosDate& date, pc::DosTime& time);

}  // namespace kelvra_tool
