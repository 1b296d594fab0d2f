// The screenshot key's pictures: what is shown, once at its native size and
// once as a 4:3 display shows it, under names that never replace a file.
#pragma once
#include <string>

#include "pc/display.h"

namespace desktop {

struct SavedShot {
  std::string native_path;
  std::string wide_path;  // the 4:3 picture
};

// Saves into `dir` as kelvra-NNNN.png and kelvra-NNNN-4x3.png with the first
// number for which neither name is taken. On failure returns false with the
// reason in `error` and leaves no file of its own behind.
bool save_screenshots(const std::string& dir, const media::RgbImage& native, SavedShot& saved, std::string& error);

// Where screenshots go: the kelvra folder of the user's pictures folder
// (XDG_PICTURES_DIR, as the environment or user-dirs.dirs in the config
// folder names it, else ~/Pictures). `user_dirs` is that file's text;
// empty when nothing says where.
std::string screenshot_dir(const char* xdg_pictures_dir, const char* home, const std::string& user_dirs);
// The same, read from this process's environment and the user's files. A
// user-dirs.dirs that is there but cannot be read as a file (a folder, a
// FIFO, a device, too large) is passed over with one line in `warning`.
std::string screenshot_dir_here(std::string& warning);

// The most of user-dirs.dirs that is read: a few lines of folders.
constexpr size_t kMostUserDirsBytes = 64 * 1024;

}  // namespace desktop
