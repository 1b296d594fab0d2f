// The web page as files to put on a server, or as one .html file that holds
// everything (the page, its script, its WebAssembly module and the show)
// and opens from a disk: what `kelvra-tool web` writes. Pure, apart from
// reading the built page, so that a test reaches it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_tool {

// The page's files as the build makes them (src/hosts/web).
inline const std::vector<std::string> kWebPageFiles = {"index.html", "kelvra.css",       "page.js",    "sources.js",
                                                       "sound-worklet.js", "kelvra.js", "kelvra.wasm"};
// The folder beside the page that it plays by default.
inline constexpr const char* kWebShowFolder = "show";

// Where the built page is: share/kelvra/web beside the program in a build
// folder, or in the share folder beside its bin folder once installed.
std::vector<std::filesystem::path> web_page_places(const std::filesystem::path& program_dir);

// The page's files read from the first of `places` that holds them all;
// nullopt with the reason (naming the places looked in) otherwise.
using FileBytes = std::map<std::string, std::vector<uint8_t>>;
std::optional<FileBytes> read_web_page(const std::vector<std::filesystem::path>& places, std::string& why);

std::string base64(const std::vector<uint8_t>& bytes);

// The page's index.html with the show's name in it (what the page calls
// the show it comes with), for a site.
std::optional<std::string> site_index(const FileBytes& page, const std::string& show_label, std::string& why);

// One .html holding the page, its module and the show's files (name ->
// bytes): styles and scripts inline, the module and the show in base64.
// Its policy lets it fetch nothing at all. nullopt with the reason when the
// page's files are not as this tool knows them.
std::optional<std::string> single_file_page(const FileBytes& page, const FileBytes& show,
                                            const std::string& show_label, std::string& why);

}  // namespace kelvra_tool
