// kelvra's own command line. The show takes no arguments (it ignores any);
// these are the window's: which folder the PC's DOS sees as its current
// directory, and the host's comforts. The window's options win over the
// settings file (settings.h).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "hosts/desktop/geometry.h"
#include "hosts/desktop/settings.h"

namespace desktop {

struct DesktopOptions {
  std::string show_dir = ".";  // the DOS current directory
  bool show_dir_given = false; // named on the command line
  bool demo = false;           // play the demo show instead
  bool help = false;
  bool version = false;
  bool list_audio = false;     // print SDL's sound outputs and end
  std::string keys_out;        // the session's keys as a key script; empty: none
  // Each set only when given, over the settings file's.
  std::optional<bool> fullscreen;  // --fullscreen, --windowed
  std::optional<Scaling> scaling;
  std::optional<Size> window;
  std::optional<std::string> audio_device;
  bool replace_keys_out = false;  // --force: a file at keys_out may be replaced
};

extern const char* const kDesktopUsage;

// The options kelvra takes, for the parser and the shell's completion.
cli::ArgsSpec desktop_args_spec();

// Pure: nullopt with a one-line reason for a command line kelvra does not take.
std::optional<DesktopOptions> parse_desktop_options(const std::vector<std::string>& args, std::string& error);

// Pure: the settings file's, with what the command line gave in their place.
Settings with_options(Settings settings, const DesktopOptions& options);

}  // namespace desktop
