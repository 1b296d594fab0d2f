// kelvra-tool make-demo: writes kelvra's own demo show into a folder.
#include "authoring/demo_show.h"
#include "kelvra_tool/show_folder_writer.h"

namespace {

// Has the demo show generated in memory and passes it to write_show_folder, whose status becomes
// the exit status. The file names go in separately from the contents, which come from a callback.
constexpr const char* kUsage =
    "usage: kelvra-tool make-demo DIR [--force]\n"
    "\n"
    "Writes the built-in demo show into DIR (made if missing): eight pictures and\n"
    "three pieces of music made by kelvra's own code, the document file and the\n"
    "voice driver stand-in. The same bytes every time.\n"
    "\n"
    "  --force   replace the show's files if DIR already holds some\n";

int make_demo(const kelvra_tool::Context& tool, const cli::CommandLine& a) {
  return kelvra_tool::write_show_folder(tool, a, a.positional[0], authoring::demo_show_file_names(), [] {
    std::vector<kelvra_tool::NamedFile> files;
    // The name is copied but the bytes are moved, so the pictures and music are not held twice
    // while the list is built.
    for (auto& f : authoring::make_demo_show()) files.push_back({f.name, std::move(f.bytes)});
    return files;
  });
}

}  // namespace

KELVRA_TOOL_COMMAND("make-demo", "write the built-in demo show into a folder", kUsage,
                    {{kelvra_tool::kForce}, 1, 1, "give one folder"}, make_demo);
