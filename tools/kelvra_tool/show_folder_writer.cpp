/*
 * Writes a set of named files into one folder in two passes. The first asks may_write about each
 * file already there, so a missing --force stops the command before anything is replaced. The
 * second looks each name up again and writes.
 */
#include "kelvra_tool/show_folder_writer.h"

#include <cstdio>

#include "authoring/image_io.h"
#include "authoring/show_check.h"

namespace kelvra_tool {

int write_show_folder(const Context& tool, const cli::CommandLine& args, const std::filesystem::path& dir,
                      const std::vector<NamedFile>& files) {
  std::error_code ec;
  // A folder that already exists is no error here; failures come back in ec.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    tool.error(dir.string() + ": cannot make the folder (" + ec.message() + ")");
    return kExitBadInput;
  }
  for (const NamedFile& f : files) {
    // KELVRA.000 is the show's kelvra.000: replacing one means that one.
    const std::filesystem::path there = authoring::find_show_file(dir, f.name);
    if (!there.empty() && !tool.may_write(args, there)) return kExitBadInput;
  }
  std::string err;
  for (const NamedFile& f : files) {
    if (f.bytes.empty()) {
      tool.error(f.name + ": could not be made");
      return kExitBadInput;
    }
    std::filesystem::path there = authoring::find_show_file(dir, f.name);
    // A file found under another spelling keeps it and is overwritten in place; a new one gets the
    // name as given.
    if (there.empty()) there = dir / f.name;
    if (!authoring::write_file(there, f.bytes, err)) {
      tool.error(err);
      return kExitBadInput;
    }
    std::printf("%s: %zu bytes\n", there.c_str(), f.bytes.size());
  }
  return kExitOk;
}

}  // namespace kelvra_tool
