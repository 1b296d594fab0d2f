// kelvra-tool make-demo: writes kelvra's own demo show into a folder.
#include <cstdio>
#include <filesystem>

#include "authoring/demo_show.h"
#include "authoring/image_io.h"
#include "kelvra_tool/command.h"

namespace {

using cli::OptionSpec;

constexpr const char* kUsage =
    "usage: kelvra-tool make-demo DIR\n"
    "\n"
    "Writes the built-in demo show into DIR (made if missing): eight pictures and\n"
    "three pieces of music made by kelvra's own code, the document file and the\n"
    "voice driver stand-in. The same bytes every time.\n";

int make_demo(const kelvra_tool::Context& tool, const cli::CommandLine& a) {
  std::string err;
  const std::filesystem::path dir = a.positional[0];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    tool.error(dir.string() + ": cannot make the folder (" + ec.message() + ")");
    return kelvra_tool::kExitBadInput;
  }
  for (const auto& f : authoring::make_demo_show()) {
    if (f.bytes.empty()) {
      tool.error(f.name + ": could not be made");
      return kelvra_tool::kExitBadInput;
    }
    if (!authoring::write_file(dir / f.name, f.bytes, err)) {
      tool.error(err);
      return kelvra_tool::kExitBadInput;
    }
    std::printf("%-12s %6zu bytes\n", f.name.c_str(), f.bytes.size());
  }
  return kelvra_tool::kExitOk;
}

}  // namespace

KELVRA_TOOL_COMMAND("make-demo", "write the built-in demo show into a folder", kUsage,
                    {{}, 1, 1, "give one folder"}, make_demo);
