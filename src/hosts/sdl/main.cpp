// kelvra: the show in a window on the desktop.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/out_of_memory.h"
#include "hosts/sdl/desktop.h"
#include "hosts/sdl/options.h"
#include "show/show.h"

namespace {
constexpr int kExitUsage = 2;
}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = sdl::parse_desktop_options(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "kelvra: %s\n%s", error.c_str(), sdl::kDesktopUsage);
    return kExitUsage;
  }
  if (options->help) {
    std::fputs(sdl::kDesktopUsage, stdout);
    return 0;
  }
  return cli::answer_out_of_memory("kelvra", [&] {
    sdl::Desktop desktop(show::program(), *options);
    if (desktop.open()) desktop.loop();
    return desktop.close();
  });
}
