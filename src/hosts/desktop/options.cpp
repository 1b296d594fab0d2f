#include "hosts/desktop/options.h"

#include "cli/args.h"

namespace desktop {

const char* const kDesktopUsage =
    "usage: kelvra [--keys-out FILE [--force]] [SHOW_DIR]\n"
    "       kelvra [--keys-out FILE [--force]] --demo\n"
    "\n"
    "Plays the show in SHOW_DIR (default: the current folder) in a window, on\n"
    "kelvra's emulated PC. The show asks for its sound device; any key moves to\n"
    "the next picture, ESC ends the show.\n"
    "\n"
    "  --demo            play kelvra's own demo show\n"
    "  --keys-out FILE   write what is typed, and a closed window, as a key script\n"
    "                    with the PC's exact times: 'kelvra-tool record --keys @FILE'\n"
    "                    then records exactly what was seen and heard; written\n"
    "                    whole when the window closes\n"
    "  --force           let --keys-out replace a file that is there\n"
    "  --help            this text\n"
    "  --version         kelvra's version\n"
    "\n"
    "In the window: Alt+Enter fullscreen, F12 a screenshot, Pause, the volume keys.\n"
    "'man kelvra' tells more.\n";

cli::ArgsSpec desktop_args_spec() {
  return {{{"--demo", cli::OptionSpec::Flag},
           {"--version", cli::OptionSpec::Flag},
           {"--keys-out", cli::OptionSpec::Value},
           {"--force", cli::OptionSpec::Flag}},
          0, 1, "takes at most one show folder"};
}

std::optional<DesktopOptions> parse_desktop_options(const std::vector<std::string>& args, std::string& error) {
  const auto line = cli::parse_command_line(desktop_args_spec(), args, error);
  if (!line) return std::nullopt;
  DesktopOptions o;
  o.help = line->help;
  o.version = line->has("--version");
  o.demo = line->has("--demo");
  if (!line->positional.empty()) o.show_dir = line->positional[0];
  if (o.demo && !line->positional.empty()) {
    error = "--demo plays the demo: give no show folder with it";
    return std::nullopt;
  }
  if (const std::string* keys_out = line->value("--keys-out")) {
    if (keys_out->empty()) return error = "--keys-out needs a file name", std::nullopt;
    o.keys_out = *keys_out;
  }
  o.replace_keys_out = line->has("--force");
  if (o.replace_keys_out && o.keys_out.empty()) return error = "--force is for --keys-out: give it with one", std::nullopt;
  return o;
}

}  // namespace desktop
