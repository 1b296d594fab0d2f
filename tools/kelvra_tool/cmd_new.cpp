// kelvra-tool new: an empty show folder for an author to fill.
#include <string>

#include "authoring/show_guide.h"
#include "format/show_files.h"
#include "kelvra_tool/show_folder_writer.h"
#include "pc/voice/voice_driver_image.h"

namespace {

// Builds the starting files of a show in memory (document, voice driver image, README) and passes
// them to write_show_folder. If that succeeds, it prints which picture and sample files the author
// still has to add.
constexpr const char* kUsage =
    "usage: kelvra-tool new DIR [--force]\n"
    "\n"
    "Makes DIR (if missing) the start of a show of your own: the document file,\n"
    "kelvra's voice driver stand-in and a README that lists the eight picture\n"
    "slots with their buffers and the order in which the three samples are\n"
    "played on each sound path. Then add the pictures and samples with\n"
    "pack-picture and pack-sample, and test the folder with check.\n"
    "\n"
    "  --force   replace these files if DIR already holds them\n";

// Copies the characters without a terminating zero, so a file is as long as its text.
std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

int new_show(const kelvra_tool::Context& tool, const cli::CommandLine& a) {
  const std::vector<kelvra_tool::NamedFile> files = {
      {format::document_file_name, bytes_of(authoring::new_document_text())},
      {format::voice_driver_file_name, pc::voice::make_voice_driver_image()},
      {"README.txt", bytes_of(authoring::author_readme())},
  };
  // The names are taken from the list that is written, so a file added above needs no second entry
  // here.
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.name);
  // The callback refers to the local list and returns a copy of it, so it must not be called after
  // this function returns.
  const int status = kelvra_tool::write_show_folder(tool, a, a.positional[0], names, [&files] { return files; });
  if (status == kelvra_tool::kExitOk)
    std::printf("%s: add kelvra.000 to kelvra.007 and kelvra.008 to kelvra.00a (README.txt says how)\n",
                a.positional[0].c_str());
  return status;
}

}  // namespace

KELVRA_TOOL_COMMAND("new", "start a show of your own: an empty show folder with a guide", kUsage,
                    {{kelvra_tool::kForce}, 1, 1, "give one folder"}, new_show);
