#include "kelvra_tool/show_folder_writer.h"

#include <cstdio>
#include <memory>

#include "authoring/show_check.h"
#include "files/whole_file.h"

namespace kelvra_tool {

int write_show_folder(const Context& tool, const cli::CommandLine& args, const std::filesystem::path& dir,
                      const std::vector<std::string>& names, const std::function<std::vector<NamedFile>()>& make) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    tool.error(dir.string() + ": cannot make the folder (" + ec.message() + ")");
    return kExitBadInput;
  }
  std::vector<std::filesystem::path> places;
  for (const std::string& name : names) {
    // KELVRA.000 is the show's kelvra.000: replacing one means that one.
    const std::filesystem::path there = authoring::find_show_file(dir, name);
    if (!there.empty() && !tool.may_write(args, there)) return kExitBadInput;
    places.push_back(there.empty() ? dir / name : there);
  }
  // A read-only folder or a full disk is found here, before the files are made.
  std::string err;
  std::vector<std::unique_ptr<files::WholeFileWriter>> writers;
  for (const std::filesystem::path& there : places) {
    writers.push_back(std::make_unique<files::WholeFileWriter>());
    if (!writers.back()->open(there, err)) {
      tool.error(err);
      return kExitBadInput;  // the writers remove what they took
    }
  }
  const std::vector<NamedFile> files = make();
  if (files.size() != writers.size()) {
    tool.error("the show's files were not all made");
    return kExitBadInput;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].bytes.empty() || files[i].name != names[i]) {
      tool.error(files[i].name + ": could not be made");
      return kExitBadInput;
    }
    writers[i]->write(files[i].bytes);  // a failed write's reason comes out of finish
    if (!writers[i]->finish(err)) {
      tool.error(err);
      return kExitBadInput;
    }
  }
  // Every file is whole beside its place: now they are put there.
  for (size_t i = 0; i < files.size(); ++i) {
    if (!writers[i]->commit(err)) {
      tool.error(err);
      return kExitBadInput;
    }
    std::printf("%s: %zu bytes\n", places[i].c_str(), files[i].bytes.size());
  }
  return kExitOk;
}

}  // namespace kelvra_tool
