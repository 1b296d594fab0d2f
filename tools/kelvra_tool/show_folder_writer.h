// Writing a whole show folder (make-demo, new): every file is checked and a
// place beside it taken before the first is made, so that a refusal or a
// folder that cannot be written leaves the folder as it was, before any
// work; each file is then written beside its place, and all are put in
// place only when every one is whole.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kelvra_tool/command.h"

namespace kelvra_tool {

struct NamedFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Makes `dir` if missing and writes the files named `names` into it, made
// by `make` (in the same order) only once the folder has taken a file
// beside each; each is listed on standard output. A file already there (by
// name, without regard to case, as the show finds it) is replaced only with
// --force. The command's exit status.
int write_show_folder(const Context& tool, const cli::CommandLine& args, const std::filesystem::path& dir,
                      const std::vector<std::string>& names, const std::function<std::vector<NamedFile>()>& make);

}  // namespace kelvra_tool
