/*
 * Turns the command line into DesktopOptions: the parser checks the arguments against a spec, and
 * its result is copied over field by field. A null result means that `error` holds the reason.
 */
#include "hosts/sdl/options.h"

#include "cli/args.h"

namespace sdl {

const char* const kDesktopUsage =
    "usage: kelvra [--keys-out FILE] [SHOW_DIR]\n"
    "\n"
    "Plays the show in SHOW_DIR (default: the current folder) in a window, on\n"
    "kelvra's emulated PC. The show asks for its sound device; any key moves to\n"
    "the next picture, ESC ends the show.\n"
    "\n"
    "  --keys-out FILE   write what is typed, and a closed window, as a key script\n"
    "                    with the PC's exact times: 'kelvra-tool record --keys @FILE'\n"
    "                    then records exactly what was seen and heard\n";

std::optional<DesktopOptions> parse_desktop_options(const std::vector<std::string>& args, std::string& error) {
  // Zero to one positional argument: without a folder, show_dir keeps its default.
  const cli::ArgsSpec spec{{{"--keys-out", cli::OptionSpec::Value}}, 0, 1, "takes at most one show folder"};
  const auto line = cli::parse_command_line(spec, args, error);
  if (!line) return std::nullopt;
  DesktopOptions o;
  o.help = line->help;
  if (!line->positional.empty()) o.show_dir = line->positional[0];
  if (const std::string* keys_out = line->value("--keys-out")) {
    // The comma sets `error` first, then returns nullopt.
    if (keys_out->empty()) return error = "--keys-out needs a file name", std::nullopt;
    o.keys_out = *keys_out;
  }
  return o;
}

}  // namespace sdl
