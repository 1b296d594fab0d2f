// kelvra-tool record's options, parsed without touching anything but a key
// script's file: every option of run, and how the recording is framed.
#pragma once
#include <optional>
#include <string>

#include "cli/args.h"
#include "recording/record.h"

namespace kelvra_tool {

cli::ArgsSpec record_args_spec();

// The recording a parsed command line asks for; nullopt with a one-line
// reason (`unreadable` as for parse_run_options).
std::optional<recording::RecordOptions> parse_record_options(const cli::CommandLine& line, std::string& error,
                                                             bool* unreadable = nullptr);

}  // namespace kelvra_tool
