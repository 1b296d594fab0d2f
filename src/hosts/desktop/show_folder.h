// Finding the show folder a person asked for: the one named, or the demo.
// The demo is the one installed beside the program; from a build tree,
// where none is installed, the tool beside the program writes it once into
// the user's cache folder.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

// What a path a person gave names: a folder (played as it is, the show says
// what it lacks), or a file inside a show (one of `show_files`, or one
// beside the show's `document`: its folder is played). Anything else,
// nullopt and one plain line of why: no such folder, a file that is not in
// a show, a path that cannot be reached.
std::optional<std::filesystem::path> show_folder_of(const std::string& given, const std::vector<std::string>& show_files,
                                                    const std::string& document, std::string& why);

// The folder the running program lives in (from /proc/self/exe).
std::filesystem::path program_dir();

// The installed demo: share/kelvra/demo beside the program's bin folder.
std::filesystem::path installed_demo_dir(const std::filesystem::path& program_dir);

// $XDG_CACHE_HOME/kelvra/demo-VERSION, or ~/.cache/kelvra/demo-VERSION;
// empty when neither variable says where.
std::filesystem::path cached_demo_dir(const char* xdg_cache_home, const char* home, const std::string& version);

// The entry of a folder named `name` as DOS matches names: a regular file
// where one is so named, else whatever else is; empty when none is.
std::filesystem::path file_named(const std::filesystem::path& dir, const std::string& name);
// Whether a folder holds a file, its name matched as DOS matches it.
bool holds_file(const std::filesystem::path& dir, const std::string& name);
// Whether it holds every one of `files`.
bool holds_all(const std::filesystem::path& dir, const std::vector<std::string>& files);

// The demo's folder, holding every one of `files`, written first when
// needed; nullopt with the reason. A demo written earlier (into the user's
// cache) is trusted only when kelvra-tool's check finds it a whole show,
// and is written again when it is not (said in `note`).
std::optional<std::filesystem::path> demo_folder(const std::vector<std::string>& files, std::string& why,
                                                 std::string* note = nullptr);
// The cached part of it: `cached` as it is when `tool` finds it whole, else
// written again by `tool` (kelvra-tool).
std::optional<std::filesystem::path> cached_demo(const std::filesystem::path& tool, const std::filesystem::path& cached,
                                                 const std::vector<std::string>& files, std::string& why,
                                                 std::string* note = nullptr);

}  // namespace desktop
