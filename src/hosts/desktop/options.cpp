/*
 * Turns kelvra's command line into a checked DesktopOptions and lays it over the stored settings.
 * The table from desktop_args_spec goes to the shared parser, and parse_desktop_options copies the
 * result, testing the values and combinations that need rules of their own. A refusal leaves its
 * reason in `error` and gives no options. with_options then replaces just the settings that were
 * given, so the settings have to be loaded before it runs.
 */
#include "hosts/desktop/options.h"

#include "cli/args.h"

namespace desktop {

// Nothing ties this text to desktop_args_spec: a new or changed option has to be written in both.
const char* const kDesktopUsage =
    "usage: kelvra [OPTIONS] [SHOW_DIR]\n"
    "       kelvra [OPTIONS] --demo\n"
    "       kelvra --list-audio\n"
    "\n"
    "Plays the show in SHOW_DIR (default: the current folder; a file inside a\n"
    "show plays that show) in a window, on kelvra's emulated PC. The show asks\n"
    "for its sound device; any key moves to the next picture, ESC ends the show.\n"
    "\n"
    "  --demo               play kelvra's own demo show\n"
    "  --fullscreen         open full screen; --windowed: in a window\n"
    "  --scaling MODE       sharp (the default), integer or nearest\n"
    "  --window WxH         the window's size (default 960x720, or the last one)\n"
    "  --audio-device NAME  play through this sound output ('kelvra --list-audio')\n"
    "  --list-audio         list the sound outputs and end\n"
    "  --keys-out FILE      write what is typed, and a closed window, as a key\n"
    "                       script with the PC's exact times: 'kelvra-tool record\n"
    "                       --keys @FILE' then records exactly what was seen and heard;\n"
    "                       written whole when the window closes\n"
    "  --force              let --keys-out replace a file that is there\n"
    "  --help               this text\n"
    "  --version            kelvra's version\n"
    "\n"
    "The same settings, and the volume, live in ~/.config/kelvra/kelvra.conf\n"
    "(or $XDG_CONFIG_HOME/kelvra/kelvra.conf); the options win over it.\n"
    "In the window: Alt+Enter full screen, F12 a screenshot, Pause, the volume keys.\n"
    "'man kelvra' tells more.\n";

// --help is not in this table, as the parser reports it in a field of its own. An option added
// here must also be read in parse_desktop_options, or it is accepted and has no effect.
cli::ArgsSpec desktop_args_spec() {
  return {{{"--demo", cli::OptionSpec::Flag},
           {"--version", cli::OptionSpec::Flag},
           {"--fullscreen", cli::OptionSpec::Flag},
           {"--windowed", cli::OptionSpec::Flag},
           {"--list-audio", cli::OptionSpec::Flag},
           {"--scaling", cli::OptionSpec::Value, "sharp integer nearest"},
           {"--window", cli::OptionSpec::Value, "640x480 960x720 1280x960 1440x1080"},
           {"--audio-device", cli::OptionSpec::Value, "$kelvra --list-audio"},
           {"--keys-out", cli::OptionSpec::Value},
           {"--force", cli::OptionSpec::Flag}},
          0, 1, "takes at most one show folder"};
}

// The checks stop at the first refusal, so `error` holds a single reason. help, version and
// list_audio are merely recorded: the checks below still run when they are set.
std::optional<DesktopOptions> parse_desktop_options(const std::vector<std::string>& args, std::string& error) {
  const auto line = cli::parse_command_line(desktop_args_spec(), args, error);
  if (!line) return std::nullopt;
  DesktopOptions o;
  o.help = line->help;
  o.version = line->has("--version");
  o.demo = line->has("--demo");
  o.list_audio = line->has("--list-audio");
  if (!line->positional.empty()) {
    o.show_dir = line->positional[0];
    o.show_dir_given = true;
  }
  if (o.demo && !line->positional.empty()) {
    error = "--demo plays the demo: give no show folder with it";
    return std::nullopt;
  }
  if (line->has("--fullscreen") && line->has("--windowed")) {
    error = "--fullscreen and --windowed: give one of them";
    return std::nullopt;
  }
  if (line->has("--fullscreen")) o.fullscreen = true;
  // Stores false rather than leaving the option unset, since unset means that the settings file
  // decides.
  if (line->has("--windowed")) o.fullscreen = false;
  if (const std::string* v = line->value("--scaling")) {
    o.scaling = parse_scaling(*v);
    // The comma operator sets `error` first and then yields nullopt as the value returned; the
    // refusals below use the same form.
    if (!o.scaling) return error = "--scaling " + scaling_error(*v), std::nullopt;
  }
  if (const std::string* v = line->value("--window")) {
    o.window = parse_window_size(*v);
    if (!o.window)
      return error = "--window is WIDTHxHEIGHT, from " + window_size_text(kSmallestWindowSize) + " to " +
                     window_size_text({kLargestWindowSide, kLargestWindowSide}) + ", not '" + *v + "'",
             std::nullopt;
  }
  // The name is not compared with the sound outputs here.
  if (const std::string* v = line->value("--audio-device")) o.audio_device = *v;
  if (const std::string* keys_out = line->value("--keys-out")) {
    // An empty name is refused because an empty keys_out stands for no key script, which the
    // --force check below relies on.
    if (keys_out->empty()) return error = "--keys-out needs a file name", std::nullopt;
    o.keys_out = *keys_out;
  }
  o.replace_keys_out = line->has("--force");
  if (o.replace_keys_out && o.keys_out.empty()) return error = "--force is for --keys-out: give it with one", std::nullopt;
  return o;
}

// Works on its own copy of the settings. Each test asks whether an option was given, not what it
// holds: with full screen stored as true, --windowed arrives as an optional holding false, and the
// result is false.
Settings with_options(Settings settings, const DesktopOptions& options) {
  if (options.fullscreen) settings.fullscreen = *options.fullscreen;
  if (options.scaling) settings.scaling = *options.scaling;
  if (options.window) settings.window = *options.window;
  if (options.audio_device) settings.audio_device = *options.audio_device;
  return settings;
}

}  // namespace desktop
