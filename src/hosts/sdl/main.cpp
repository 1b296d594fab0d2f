// kelvra: the show in a window on the desktop. The show is named here and
// nowhere else in the desktop host.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/completion.h"
#include "cli/out_of_memory.h"
#include "cli/version.h"
#include "format/show_files.h"
#include "hosts/desktop/options.h"
#include "hosts/desktop/show_folder.h"
#include "hosts/sdl/audio_devices.h"
#include "hosts/sdl/desktop.h"
#include "show/show.h"

namespace {

constexpr int kExitUsage = 2;

// The file names that both folder lookups in play() are given.
std::vector<std::string> show_files() {
  std::vector<std::string> files(std::begin(format::data_file_names), std::end(format::data_file_names));
  files.push_back(format::document_file_name);
  files.push_back(format::voice_driver_file_name);
  return files;
}

// Fails only when the outputs cannot be asked for; an empty list is still a success, with its
// explanation on standard error.
int list_audio() {
  std::vector<std::string> names;
  std::string driver, why;
  if (!sdl::audio_output_names(names, driver, why)) {
    std::fprintf(stderr, "kelvra: no sound outputs to list: %s\n", why.c_str());
    return sdl::kExitHostFailure;
  }
  // Standard output holds the names alone, for the shell's completion.
  for (const std::string& name : names) std::printf("%s\n", name.c_str());
  if (names.empty())
    std::fprintf(stderr, "kelvra: SDL's '%s' sound driver names no outputs; the show plays on its default one\n",
                 driver.c_str());
  return 0;
}

// Takes its own copy of the options, because show_dir is replaced by the folder found before the
// desktop sees it. The demo is looked up last, so it wins over a folder given as well. A folder
// that does not serve ends with status 2, a missing demo with 1.
int play(desktop::DesktopOptions options) {
  if (options.show_dir_given) {
    std::string why;
    const auto folder = desktop::show_folder_of(options.show_dir, show_files(), format::document_file_name, why);
    if (!folder) {
      std::fprintf(stderr, "kelvra: %s\n", why.c_str());
      return kExitUsage;
    }
    options.show_dir = folder->string();
  }
  if (options.demo) {
    std::string why, note;
    const auto demo = desktop::demo_folder(show_files(), why, &note);
    // The note is printed whether or not a demo was found.
    if (!note.empty()) std::fprintf(stderr, "kelvra: %s\n", note.c_str());
    if (!demo) {
      std::fprintf(stderr, "kelvra: no demo to play: %s\n", why.c_str());
      return sdl::kExitHostFailure;
    }
    options.show_dir = demo->string();
  }
  sdl::Desktop desktop(show::program(), options);
  // close() runs even when open() has failed, since the exit status comes from it.
  if (desktop.open()) desktop.loop();
  return desktop.close();
}

}  // namespace

int main(int argc, char** argv) {
  // Not an option for people: the build writes the shell's completion with it.
  if (argc == 2 && std::string(argv[1]) == "--bash-completion") {
    std::fputs(cli::bash_completion("kelvra", {{"", desktop::desktop_args_spec(), true}}).c_str(), stdout);
    return 0;
  }
  std::string error;
  const auto options = desktop::parse_desktop_options(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    // A usage error puts the usage text on standard error and returns 2, while a request for help
    // prints it on standard output and returns 0.
    std::fprintf(stderr, "kelvra: %s\n%s", error.c_str(), desktop::kDesktopUsage);
    return kExitUsage;
  }
  if (options->help) {
    std::fputs(desktop::kDesktopUsage, stdout);
    return 0;
  }
  if (options->version) {
    std::printf("kelvra %s\n", cli::kVersion);
    return 0;
  }
  if (options->list_audio) return list_audio();
  // Help, version and the list of outputs have returned by now, so only playing runs under the
  // out-of-memory answer.
  return cli::answer_out_of_memory("kelvra", [&] { return play(*options); });
}
