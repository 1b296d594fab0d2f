#include "hosts/sdl/options.h"

#include "cli/args.h"

namespace sdl {

const char* const kDesktopUsage =
    "usage: kelvra [SHOW_DIR]\n"
    "\n"
    "Plays the show in SHOW_DIR (default: the current folder) in a window, on\n"
    "kelvra's emulated PC. The show asks for its sound device; any key moves to\n"
    "the next picture, ESC ends the show.\n";

std::optional<DesktopOptions> parse_desktop_options(const std::vector<std::string>& args, std::string& error) {
  const cli::ArgsSpec spec{{}, 0, 1, "takes at most one show folder"};
  const auto line = cli::parse_command_line(spec, args, error);
  if (!line) return std::nullopt;
  DesktopOptions o;
  o.help = line->help;
  if (!line->positional.empty()) o.show_dir = line->positional[0];
  return o;
}

}  // namespace sdl
