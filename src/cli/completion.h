// Bash completion scripts made from the same option tables the parser uses,
// so that what the shell offers is always what the program takes.
#pragma once
#include <string>
#include <vector>

#include "cli/args.h"

namespace cli {

struct CompletedCommand {
  std::string name;  // empty: the program takes no command word
  ArgsSpec args;
  bool folders = false;  // its positional arguments are folders, not files
};

// A script that `complete`s `program`: command words first (when there are
// commands), then each command's options; an option's value and a positional
// argument complete as a file (or folder).
std::string bash_completion(const std::string& program, const std::vector<CompletedCommand>& commands);

}  // namespace cli
