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

// Runs `tool` with `args` beside this program, without a shell: a folder's
// name is only ever an argument. Its listing of the files is not the
// player's business; what it says on standard error is passed on.
bool run_tool(const fs::path& tool, const std::vector<std::string>& args) {
  const std::string tool_s = tool.string();
  std::vector<std::string> all = {tool_s};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, tool_s.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The tool's own check: the folder holds a show that plays as intended on
// every path (each file whole, each within its buffer).
bool plays_as_a_show(const fs::path& tool, const fs::path& dir) {
  return run_tool(tool, {"check", dir.string()});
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
  // The ".." is resolved as text, without touching the disk: /usr/bin becomes
  // /usr/share/kelvra/demo.
  return (program_dir / ".." / "share" / "kelvra" / "demo").lexically_normal();
}

// A relative value is passed over like a missing one. The version is part of the name, so a demo
// cached by another version is not picked up.
fs::path cached_demo_dir(const char* xdg_cache_home, const char* home, const std::string& version) {
  fs::path base;
  if (xdg_cache_home && *xdg_cache_home == '/') base = xdg_cache_home;
  else if (home && *home == '/') base = fs::path(home) / ".cache";
  else return {};
  return base / "kelvra" / ("demo-" + version);
}

fs::path file_named(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  fs::path other;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (!pc::dos::same_file_name(e.path().filename().string(), name)) continue;
    std::error_code ignored;
    if (e.is_regular_file(ignored)) return e.path();
    if (other.empty()) other = e.path();
  }
  return other;
}

bool holds_file(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  const fs::path found = file_named(dir, name);
  return !found.empty() && fs::is_regular_file(found, ec);
}

// An empty list is held by any folder, even a missing one.
bool holds_all(const fs::path& dir, const std::vector<std::string>& files) {
  for (const std::string& name : files)
    if (!holds_file(dir, name)) return false;
  return true;
}

std::optional<fs::path> demo_folder(const std::vector<std::string>& files, std::string& why, std::string* note) {
  const fs::path here = program_dir();
  if (const fs::path installed = installed_demo_dir(here); holds_all(installed, files)) return installed;
  const fs::path cached = cached_demo_dir(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"), cli::kVersion);
  if (cached.empty()) {
    why = "no demo is installed, and neither XDG_CACHE_HOME nor HOME says where to write one";
    return std::nullopt;
  }
  return cached_demo(here / "kelvra-tool", cached, files, why, note);
}

std::optional<fs::path> cached_demo(const fs::path& tool, const fs::path& cached, const std::vector<std::string>& files,
                                    std::string& why, std::string* note) {
  // A demo written earlier is trusted only when the tool finds it whole: a
  // disk that filled, or a file changed since, has it written again.
  const bool there = holds_all(cached, files);
  if (there && plays_as_a_show(tool, cached)) return cached;
  if (there && note) *note = "the demo in " + cached.string() + " is not whole; it is written again";
  // Written next to its place and moved there whole, so that a demo cut
  // short is never taken for one.
  std::error_code ec;
  fs::create_directories(cached.parent_path(), ec);
  const fs::path partial = cached.parent_path() / (cached.filename().string() + ".part-" + std::to_string(getpid()));
  fs::remove_all(partial, ec);
  if (!run_tool(tool, {"make-demo", "--force", partial.string()}) || !plays_as_a_show(tool, partial)) {
    why = tool.string() + " could not write the demo into " + cached.parent_path().string();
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
