// kelvra-tool web: the show as a web page, a folder for any web server or
// one .html file that opens from a disk.
#include <cstdio>
#include <filesystem>

#include "authoring/demo_show.h"
#include "authoring/show_check.h"
#include "files/whole_file.h"
#include "hosts/desktop/show_folder.h"
#include "kelvra_tool/command.h"
#include "kelvra_tool/web_site.h"

namespace {

namespace fs = std::filesystem;
using cli::OptionSpec;

constexpr const char* kUsage =
    "usage: kelvra-tool web OUT [--show DIR] [--single-file] [--force]\n"
    "\n"
    "Writes a web page that plays the show in DIR (default: kelvra's own demo)\n"
    "in the browser, on the same emulated PC as the window. OUT is a folder for\n"
    "any web server: index.html, its scripts and its module, and the show in\n"
    "OUT/show. The page also plays a folder or a .zip that its visitor picks or\n"
    "drops on it, read in the browser and never sent anywhere.\n"
    "\n"
    "  --show DIR     the show to put in the page\n"
    "  --single-file  OUT is one .html file holding everything (page, module and\n"
    "                 show): it opens from a disk and can be mailed\n"
    "  --force        write into a folder that is not empty, or replace the file\n";

// The largest show file the page takes (as it takes one picked by its
// visitor): a document may be any size, though it is never read.
constexpr size_t kMostFileBytes = size_t{16} << 20;

// The show's files in a folder, each spelling as the folder spells it.
bool read_show(const kelvra_tool::Context& tool, const fs::path& dir, kelvra_tool::FileBytes& show) {
  std::error_code ec;
  // The error_code overload answers false for a missing path instead of throwing, so a missing
  // folder and a plain file get the same message.
  if (!fs::is_directory(dir, ec)) {
    tool.error(dir.string() + " is not a folder");
    return false;
  }
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // Other files in the folder are passed over without a word, so notes or sources kept beside a
    // show do not end up in the page.
    if (!authoring::is_show_file_name(name)) continue;
    std::string error;
    auto bytes = files::read_whole(entry.path(), kMostFileBytes, error);
    if (!bytes) {
      tool.error(error);
      return false;
    }
    show[name] = std::move(*bytes);
  }
  // A page of a show that will not play is made all the same, as the
  // window plays one: its visitors see the show's own message.
  for (const auto& line : authoring::check_show(dir).lines)
    if (!line.ok) tool.error("warning: " + line.file + ": " + line.text);
  return true;
}

// Reports its own failure, so callers just return an exit status. Each file written adds one line
// to standard output.
bool write_file(const kelvra_tool::Context& tool, const fs::path& path, const std::vector<uint8_t>& bytes,
                bool replace) {
  std::string error;
  if (!files::write_whole(path, bytes, error, replace)) {
    tool.error(error);
    return false;
  }
  std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  return true;
}

// Writes the page as a folder. The refusals and the labelled index come first and touch nothing on
// disk; then the folders are made, the former show is removed, and the page's files are written
// before the show's. A write that fails part way ends the command and leaves the files written so
// far.
int write_site(const kelvra_tool::Context& tool, const cli::CommandLine& a, const fs::path& out,
               const kelvra_tool::FileBytes& page, const kelvra_tool::FileBytes& show, const std::string& label) {
  const bool force = a.has("--force");
  std::error_code ec;
  // symlink_status looks at a link itself while is_directory follows it: a link to a folder is
  // accepted, and a link that leads nowhere counts as existing and is refused.
  if (fs::exists(fs::symlink_status(out, ec)) && !fs::is_directory(out, ec)) {
    tool.error(out.string() + " is not a folder");
    return kelvra_tool::kExitBadInput;
  }
  // An OUT that does not exist yet is no directory, so it passes here and is made further down.
  if (fs::is_directory(out, ec) && !fs::is_empty(out, ec) && !force) {
    tool.error(out.string() + " is not empty; give --force to write the page into it");
    return kelvra_tool::kExitBadInput;
  }
  std::string why;
  // Made before any folder is, so a page that is not the expected one leaves OUT untouched.
  const auto index = kelvra_tool::site_index(page, label, why);
  if (!index) {
    tool.error(why);
    return kelvra_tool::kExitBadInput;
  }
  const fs::path show_dir = out / kelvra_tool::kWebShowFolder;
  // This makes OUT as well when it is missing, being the parent of the show's folder. Folders that
  // already exist are no error.
  fs::create_directories(show_dir, ec);
  if (ec) {
    tool.error(show_dir.string() + ": cannot make the folder (" + ec.message() + ")");
    return kelvra_tool::kExitBadInput;
  }
  // A show that was there before goes: its files, under any spelling.
  std::vector<fs::path> old;
  // The paths are gathered first and removed afterwards, because the standard leaves open what a
  // directory iterator sees of entries removed while it runs. Files without a show file's name
  // stay.
  for (const auto& entry : fs::directory_iterator(show_dir, ec))
    if (authoring::is_show_file_name(entry.path().filename().string())) old.push_back(entry.path());
  for (const auto& p : old) fs::remove(p, ec);
  for (const auto& [name, bytes] : page) {
    // index.html is the one file that differs from the built page, as it carries the show's label;
    // the rest go out byte for byte.
    const std::vector<uint8_t> text = name == "index.html" ? std::vector<uint8_t>(index->begin(), index->end()) : bytes;
    // Replacing is unconditional here because consent was settled above: the folder was missing,
    // empty, or given with --force.
    if (!write_file(tool, out / name, text, true)) return kelvra_tool::kExitBadInput;
  }
  for (const auto& [name, bytes] : show)
    if (!write_file(tool, show_dir / name, bytes, true)) return kelvra_tool::kExitBadInput;
  std::printf("%s: a web page of %s; put the folder on a web server, or try it with "
              "'python3 -m http.server -b 127.0.0.1 -d %s' and open http://127.0.0.1:8000/\n",
              out.c_str(), label.c_str(), out.c_str());
  return kelvra_tool::kExitOk;
}

// Gathers the page, the show and a label for it, then hands them to write_site or packs them into
// one file. Both forms take the same three inputs, so they differ in packaging alone.
int web(const kelvra_tool::Context& tool, const cli::CommandLine& a) {
  const fs::path out = a.positional[0];
  const bool single = a.has("--single-file");
  // These checks are for a single file. A folder OUT has its own in write_site, where --force
  // means writing into a folder that is not empty.
  if (single && (!tool.named_for(out, ".html", "one HTML file") || !tool.may_write(a, out)))
    return kelvra_tool::kExitBadInput;
  std::string why;
  // The page is looked for before the show is read, so a tool without its web page says so first.
  const auto page = kelvra_tool::read_web_page(kelvra_tool::web_page_places(desktop::program_dir()), why);
  if (!page) {
    tool.error(why);
    return kelvra_tool::kExitBadInput;
  }
  kelvra_tool::FileBytes show;
  std::string label = "the demo";
  if (const std::string* dir = a.value("--show")) {
    if (!read_show(tool, *dir, show)) return kelvra_tool::kExitBadInput;
    // Resolving the path gives a name where the argument has none: for --show . inside
    // /shows/fire, or for fire/ with its trailing slash, the label is "fire".
    label = fs::weakly_canonical(*dir).filename().string();
  } else {
    // The list is a temporary that lives until the loop ends, so its bytes can be moved out
    // instead of copied.
    for (auto& f : authoring::make_demo_show()) show[f.name] = std::move(f.bytes);
  }
  if (!single) return write_site(tool, a, out, *page, show, label);

  const auto html = kelvra_tool::single_file_page(*page, show, label, why);
  if (!html) {
    tool.error(why);
    return kelvra_tool::kExitBadInput;
  }
  // may_write has already refused an existing file before the work was done; --force is passed
  // again for the write itself.
  if (!files::write_whole(out, *html, why, a.has("--force"))) {
    tool.error(why);
    return kelvra_tool::kExitBadInput;
  }
  std::printf("%s: one page of %zu bytes that plays %s; open it in a browser, or mail it\n", out.c_str(),
              html->size(), label.c_str());
  return kelvra_tool::kExitOk;
}

}  // namespace

// Exactly one positional argument is accepted, so web may read positional[0] unchecked.
KELVRA_TOOL_COMMAND("web", "write a web page that plays a show (a site, or one .html file)", kUsage,
                    {{{"--show", OptionSpec::Value}, {"--single-file", OptionSpec::Flag}, kelvra_tool::kForce},
                     1,
                     1,
                     "give one folder (or, with --single-file, one .html file)"},
                    web);
