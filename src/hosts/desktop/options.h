// kelvra's own command line. The show takes no arguments (it ignores any);
// these are the window's: which folder the PC's DOS sees as its current
// directory, and the host's comforts.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"

namespace desktop {

struct DesktopOptions {
  std::string show_dir = ".";  // the DOS current directory
  bool demo = false;           // play the demo show instead
  bool help = false;
  bool version = false;
  std::string keys_out;        // the session's keys as a key script; empty: none
  bool replace_keys_out = false;  // --force: a file at keys_out may be replaced
};

extern const char* const kDesktopUsage;

// The options kelvra takes, for the parser and the shell's completion.
cli::ArgsSpec desktop_args_spec();

// Pure: nullopt with a one-line reason for a command line kelvra does not take.
std::optional<DesktopOptions> parse_desktop_options(const std::vector<std::string>& args, std::string& error);

}  // namespace desktop
