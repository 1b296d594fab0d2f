// kelvra-tool make-demo: writes kelvra's own demo show into a folder.
#include <cstdio>
#include <filesystem>

#include "authoring/cli.h"
#include "authoring/demo_show.h"
#include "authoring/image_io.h"
#include "command.h"

namespace {

constexpr const char* kUsage =
    "usage: kelvra-tool make-demo DIR\n"
    "\n"
    "Writes the built-in demo show into DIR (made if missing): eight pictures and\n"
    "three pieces of music made by kelvra's own code, the document file and the\n"
    "voice driver stand-in. The same bytes every time.\n";

int make_demo(const std::vector<std::string>& argv) {
  authoring::Args a;
  std::string err;
  if (!authoring::parse_args(argv, {}, {}, a, err)) {
    std::fprintf(stderr, "make-demo: %s\n%s", err.c_str(), kUsage);
    return kelvra_tool::kExitUsage;
  }
  if (a.has("--help")) {
    std::fputs(kUsage, stdout);
    return kelvra_tool::kExitOk;
  }
  if (a.positional.size() != 1) {
    std::fprintf(stderr, "make-demo: give one folder\n%s", kUsage);
    return kelvra_tool::kExitUsage;
  }
  const std::filesystem::path dir = a.positional[0];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "make-demo: %s: cannot make the folder (%s)\n", dir.c_str(), ec.message().c_str());
    return kelvra_tool::kExitBadInput;
  }
  for (const auto& f : authoring::make_demo_show()) {
    if (f.bytes.empty()) {
      std::fprintf(stderr, "make-demo: %s: could not be made\n", f.name.c_str());
      return kelvra_tool::kExitBadInput;
    }
    if (!authoring::write_file(dir / f.name, f.bytes, err)) {
      std::fprintf(stderr, "make-demo: %s\n", err.c_str());
      return kelvra_tool::kExitBadInput;
    }
    std::printf("%-12s %6zu bytes\n", f.name.c_str(), f.bytes.size());
  }
  return kelvra_tool::kExitOk;
}

}  // namespace

KELVRA_TOOL_COMMAND("make-demo", "write the built-in demo show into a folder", make_demo);
