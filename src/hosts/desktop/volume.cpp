/*
 * Keeps the window's volume in a small text file between runs. Loading and saving find the same
 * path from the environment, and anything unreadable on loading becomes the default.
 */
#include "hosts/desktop/volume.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace desktop {

std::optional<int> parse_volume(const std::string& text) {
  size_t end = text.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return std::nullopt;
  int v = 0;
  for (size_t i = 0; i <= end; ++i) {
    // At most three digits before trailing blanks, so v cannot pass 999 or overflow. "80\n" gives
    // 8, then 80; " 80" and "0080" are refused.
    if (text[i] < '0' || text[i] > '9' || i > 2) return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  if (v > kVolumeMostPercent) return std::nullopt;
  return v;
}

// The number is not checked here: one outside the range parse_volume accepts would load as the
// default.
std::string format_volume(int percent) { return std::to_string(percent) + "\n"; }

std::string volume_file(const char* xdg_config_home, const char* home) {
  if (xdg_config_home && *xdg_config_home == '/') return std::string(xdg_config_home) + "/kelvra/volume";
  if (home && *home == '/') return std::string(home) + "/.config/kelvra/volume";
  return {};
}

int load_volume() {
  const std::string path = volume_file(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  if (path.empty()) return kVolumeDefaultPercent;
  std::ifstream in(path);
  // A missing file reads as empty text, which parse_volume refuses.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return parse_volume(text).value_or(kVolumeDefaultPercent);
}

bool save_volume(int percent, std::string& why) {
  namespace fs = std::filesystem;
  const std::string path = volume_file(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  if (path.empty()) {
    why = "neither XDG_CONFIG_HOME nor HOME says where";
    return false;
  }
  std::error_code ec;
  // The result is not looked at, since without the folder the open below fails and gives the
  // reason.
  fs::create_directories(fs::path(path).parent_path(), ec);
  // Written beside and moved over it, so that the file is never half there.
  const std::string partial = path + ".new";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << format_volume(percent);
    if (!out) {
      why = "cannot write " + partial;
      return false;
    }
  }
  fs::rename(partial, path, ec);
  if (ec) {
    why = "cannot write " + path + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace desktop
