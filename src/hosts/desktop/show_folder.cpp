#include "hosts/desktop/show_folder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "cli/version.h"
#include "files/whole_file.h"
#include "pc/dos/file_names.h"

extern char** environ;

namespace desktop {

namespace fs = std::filesystem;

namespace {

// Runs `kelvra-tool make-demo --force DIR` beside this program, without a
// shell: the folder's name is only ever an argument.
bool run_make_demo(const fs::path& tool, const fs::path& dir, std::string& why) {
  const std::string tool_s = tool.string(), dir_s = dir.string();
  std::vector<char*> argv = {const_cast<char*>(tool_s.c_str()), const_cast<char*>("make-demo"),
                             const_cast<char*>("--force"), const_cast<char*>(dir_s.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Its listing of the files is not the player's business.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, tool_s.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    why = "cannot run " + tool_s + " to write the demo";
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = tool_s + " could not write the demo into " + dir_s;
    return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> show_folder_of(const std::string& given, const std::vector<std::string>& show_files,
                                       const std::string& document, std::string& why) {
  struct stat st;
  if (::stat(given.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) why = given + ": no such folder";
    else if (err == ENOTDIR) why = given + ": no such folder (a part of the path is a file)";
    else why = given + ": cannot be reached (" + files::system_reason(err) + ")";
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) return fs::path(given);
  const fs::path path(given);
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  const std::string name = path.filename().string();
  bool of_the_show = false;
  for (const std::string& file : show_files) of_the_show = of_the_show || pc::dos::same_file_name(name, file);
  if (of_the_show || holds_file(folder, document)) return folder;
  why = given + " is a file, not a show folder: give the folder that holds the show's " + document;
  return std::nullopt;
}

fs::path program_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path(".") : exe.parent_path();
}

fs::path installed_demo_dir(const fs::path& program_dir) {
  return (program_dir / ".." / "share" / "kelvra" / "demo").lexically_normal();
}

fs::path cached_demo_dir(const char* xdg_cache_home, const char* home, const std::string& version) {
  fs::path base;
  if (xdg_cache_home && *xdg_cache_home == '/') base = xdg_cache_home;
  else if (home && *home == '/') base = fs::path(home) / ".cache";
  else return {};
  return base / "kelvra" / ("demo-" + version);
}

bool holds_file(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::error_code ignored;
    if (pc::dos::same_file_name(e.path().filename().string(), name) && e.is_regular_file(ignored)) return true;
  }
  return false;
}

bool holds_all(const fs::path& dir, const std::vector<std::string>& files) {
  for (const std::string& name : files)
    if (!holds_file(dir, name)) return false;
  return true;
}

std::optional<fs::path> demo_folder(const std::vector<std::string>& files, std::string& why) {
  const fs::path here = program_dir();
  if (const fs::path installed = installed_demo_dir(here); holds_all(installed, files)) return installed;
  const fs::path cached = cached_demo_dir(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"), cli::kVersion);
  if (cached.empty()) {
    why = "no demo is installed, and neither XDG_CACHE_HOME nor HOME says where to write one";
    return std::nullopt;
  }
  if (holds_all(cached, files)) return cached;
  // Written next to its place and moved there whole, so that a demo cut
  // short is never taken for one.
  std::error_code ec;
  fs::create_directories(cached.parent_path(), ec);
  const fs::path partial = cached.parent_path() / (cached.filename().string() + ".part-" + std::to_string(getpid()));
  fs::remove_all(partial, ec);
  if (!run_make_demo(here / "kelvra-tool", partial, why)) {
    fs::remove_all(partial, ec);
    return std::nullopt;
  }
  fs::remove_all(cached, ec);
  fs::rename(partial, cached, ec);
  if (ec) {
    why = "cannot put the demo at " + cached.string() + ": " + ec.message();
    fs::remove_all(partial, ec);
    return std::nullopt;
  }
  return cached;
}

}  // namespace desktop
