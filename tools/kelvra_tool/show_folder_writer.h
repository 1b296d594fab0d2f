// Writing a whole show folder (make-demo, new): every file is checked before
// the first is written, so a refusal leaves the folder as it was.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include <cstdint>

#include "kelvra_tool/command.h"

namespace kelvra_tool {

struct NamedFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Makes `dir` if missing and writes the files into it, listing each on
// standard output. A file already there (by name, without regard to case,
// as the show finds it) is replaced only with --force.
int write_show_folder(const Context& tool, const cli::CommandLine& args, const std::filesystem::path& dir,
                      const std::vector<NamedFile>& files);

}  // namespace kelvra_tool
