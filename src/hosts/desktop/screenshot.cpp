/*
 * Chooses the folder for screenshots and writes each shot as two PNG files that share a number.
 * screenshot_dir_here gathers the environment and the text of user-dirs.dirs, then leaves the
 * decision to screenshot_dir, which works on its arguments alone. save_screenshots searches for a
 * free number from 1 upwards on each call and keeps no state in between.
 */
#include "hosts/desktop/screenshot.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "files/whole_file.h"
#include "hosts/desktop/geometry.h"
#include "media/png.h"
#include "media/scale.h"

namespace desktop {
namespace {

constexpr int kMostShots = 9999;

// Number 7 with the suffix "-4x3" in "/p" gives "/p/kelvra-0007-4x3.png". The longest name has 19
// characters, which fits the 32 bytes.
std::string shot_name(const std::string& dir, int number, const char* suffix) {
  char name[32];
  std::snprintf(name, sizeof name, "kelvra-%04d%s.png", number, suffix);
  return (dir.empty() || dir == ".") ? std::string(name) : dir + "/" + name;
}

// The value of XDG_PICTURES_DIR in user-dirs.dirs: "$HOME/Pictures" or an
// absolute path, in double quotes.
std::string pictures_from_user_dirs(const std::string& text, const std::string& home) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::string key = "XDG_PICTURES_DIR=\"";
    // The key ends with the opening quote, so the line must be at least one character longer:
    // otherwise that quote would pass for the closing one too.
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.rfind("$HOME", 0) == 0) {
      if (home.empty()) return {};
      value = home + value.substr(5);
    }
    // The first line with the key decides, even when its value is unusable; the empty result sends
    // screenshot_dir on to the home folder.
    return value.empty() || value[0] != '/' ? std::string() : value;
  }
  return {};
}

}  // namespace

std::string screenshot_dir(const char* xdg_pictures_dir, const char* home, const std::string& user_dirs) {
  const std::string home_dir = home && *home == '/' ? home : "";
  std::string pictures;
  if (xdg_pictures_dir && *xdg_pictures_dir == '/') pictures = xdg_pictures_dir;
  if (pictures.empty()) pictures = pictures_from_user_dirs(user_dirs, home_dir);
  if (pictures.empty() && !home_dir.empty()) pictures = home_dir + "/Pictures";
  return pictures.empty() ? std::string() : pictures + "/kelvra";
}

std::string screenshot_dir_here(std::string& warning) {
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string config_dir = config && *config == '/' ? config : (home && *home == '/' ? std::string(home) + "/.config" : "");
  std::string user_dirs;
  warning.clear();
  // None there is the usual case, and says nothing.
  std::error_code ec;
  // The link itself is looked at, not its target: one that leads nowhere still counts as there and
  // is warned about.
  if (const std::string path = config_dir + "/user-dirs.dirs";
      !config_dir.empty() && std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    std::string error;
    if (auto text = files::read_text(path, kMostUserDirsBytes, error)) user_dirs = std::move(*text);
    else warning = error + "; it is passed over for the pictures folder";
  }
  return screenshot_dir(std::getenv("XDG_PICTURES_DIR"), home, user_dirs);
}

bool save_screenshots(const std::string& dir, const media::RgbImage& native, SavedShot& saved, std::string& error) {
  const Size wide = screenshot_4x3_size({native.width, native.height});
  for (int n = 1; n <= kMostShots; ++n) {
    const std::string native_path = shot_name(dir, n, "");
    const std::string wide_path = shot_name(dir, n, "-4x3");
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(native_path, ec)) ||
        std::filesystem::exists(std::filesystem::symlink_status(wide_path, ec)))
      continue;
    // Each is put in place whole and never over a file: a saver that took
    // the number meanwhile makes this one try the next.
    std::string why;
    if (!media::write_png(native_path, native, &why, /*replace=*/false)) {
      // The reason's text is what tells a taken name from other failures. Those end the search, as
      // a full disk would otherwise be tried again for each number.
      if (why.find(files::system_reason(EEXIST)) != std::string::npos) continue;
      error = why;
      return false;
    }
    // The native picture is already in place here, so a failure removes it, before a retry as
    // well: no half pair stays behind.
    if (!media::write_png(wide_path, media::scale_sharp(native, wide.w, wide.h), &why, /*replace=*/false)) {
      ::unlink(native_path.c_str());
      if (why.find(files::system_reason(EEXIST)) != std::string::npos) continue;
      error = why;
      return false;
    }
    saved = {native_path, wide_path};
    return true;
  }
  error = "every screenshot name up to kelvra-9999.png is taken";
  return false;
}

}  // namespace desktop
