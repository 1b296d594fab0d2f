/*
 * Saves one picture as a pair of PNG files under a shared number, and works out which folder such
 * pairs belong in. Saving claims both names as empty files first and writes the pictures into them
 * afterwards, so a number is settled before any pixels are encoded. The folder comes from the
 * first source that gives an absolute path: environment, then user-dirs.dirs, then the home
 * folder. Saving does not create the folder.
 */
#include "hosts/desktop/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "hosts/desktop/geometry.h"
#include "media/png.h"
#include "media/scale.h"

namespace desktop {
namespace {

// The last number that fits the four digits of the name; "kelvra-9999-4x3.png" is 19 characters,
// well within shot_name's buffer.
constexpr int kMostShots = 9999;

// Takes a name by creating it, so that two savers (or a file that appears
// meanwhile) can never share one. 1: taken now; 0: it existed; -1: error.
int claim(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd >= 0) {
    ::close(fd);
    return 1;
  }
  // Only EEXIST lets the caller try the next number; a missing folder or denied access would fail
  // the same way for each one.
  return errno == EEXIST ? 0 : -1;
}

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
    // Without a final newline find gives npos, and min turns that into the end of the text, so the
    // last line is read too.
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::string key = "XDG_PICTURES_DIR=\"";
    // The key is 18 characters and ends in a quote itself. The length check keeps a line of just
    // those 18 from passing its opening quote off as the closing one.
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.rfind("$HOME", 0) == 0) {
      if (home.empty()) return {};
      value = home + value.substr(5);
    }
    // The first well-formed line settles it: a relative value gives an empty result, and
    // screenshot_dir falls back to the home folder.
    return value.empty() || value[0] != '/' ? std::string() : value;
  }
  return {};
}

}  // namespace

std::string screenshot_dir(const char* xdg_pictures_dir, const char* home, const std::string& user_dirs) {
  // A relative or missing home counts as none, so it can neither replace $HOME nor give the
  // fallback.
  const std::string home_dir = home && *home == '/' ? home : "";
  std::string pictures;
  if (xdg_pictures_dir && *xdg_pictures_dir == '/') pictures = xdg_pictures_dir;
  if (pictures.empty()) pictures = pictures_from_user_dirs(user_dirs, home_dir);
  if (pictures.empty() && !home_dir.empty()) pictures = home_dir + "/Pictures";
  return pictures.empty() ? std::string() : pictures + "/kelvra";
}

std::string screenshot_dir_here() {
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string config_dir = config && *config == '/' ? config : (home && *home == '/' ? std::string(home) + "/.config" : "");
  std::string user_dirs;
  if (!config_dir.empty()) {
    // A file that cannot be opened reads as empty text, which names no folder.
    std::ifstream in(config_dir + "/user-dirs.dirs");
    user_dirs.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return screenshot_dir(std::getenv("XDG_PICTURES_DIR"), home, user_dirs);
}

bool save_screenshots(const std::string& dir, const media::RgbImage& native, SavedShot& saved, std::string& error) {
  for (int n = 1; n <= kMostShots; ++n) {
    const std::string native_path = shot_name(dir, n, "");
    const std::string wide_path = shot_name(dir, n, "-4x3");
    const int first = claim(native_path);
    if (first < 0) {
      error = "cannot create " + native_path + ": " + std::strerror(errno);
      return false;
    }
    if (first == 0) continue;
    const int second = claim(wide_path);
    if (second <= 0) {
      // Kept before unlink, which may change errno.
      const int why = errno;
      ::unlink(native_path.c_str());
      if (second < 0) {
        error = "cannot create " + wide_path + ": " + std::strerror(why);
        return false;
      }
      // Only the 4:3 name was taken: the native claim has been given back, and the pair moves on
      // to the next number together.
      continue;
    }
    const Size wide = screenshot_4x3_size({native.width, native.height});
    if (!media::write_png(native_path, native, &error) ||
        !media::write_png(wide_path, media::scale_sharp(native, wide.w, wide.h), &error)) {
      ::unlink(native_path.c_str());
      ::unlink(wide_path.c_str());
      return false;
    }
    saved = {native_path, wide_path};
    return true;
  }
  error = "every screenshot name up to kelvra-9999.png is taken";
  return false;
}

}  // namespace desktop
