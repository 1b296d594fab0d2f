/*
 * Reserves a randomly named sibling of the target, then renames it into place or removes it. A
 * non-empty path_ means that an output is still owned: make() sets it on success, commit() and
 * discard() clear it, and the destructor discards whatever is left. So commit() must follow a
 * successful make(), and works once for each.
 */
#include "recording/pending_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace recording {

namespace fs = std::filesystem;

namespace {

std::string hidden_sibling(const fs::path& target, std::mt19937_64& random) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
  return (target.parent_path() / ("." + target.filename().string() + ".recording-" + suffix)).string();
}

}  // namespace

std::string write_failure(const std::string& path, int error_number) {
  return "cannot write " + path + ": " + std::strerror(error_number);
}

PendingOutput::~PendingOutput() { discard(); }

bool PendingOutput::make(const std::string& target, Kind kind, std::string& error) {
  discard();
  // A name ending in '/' names the folder itself.
  fs::path t = fs::path(target).lexically_normal();
  // "out/" has an empty last part, so its parent "out" becomes the target.
  if (!t.has_filename()) t = t.parent_path();
  if (t.empty() || !t.has_filename() || t.filename() == "." || t.filename() == "..") {
    error = "cannot record into " + target + ": name a file or a folder of its own";
    return false;
  }
  if (!t.has_parent_path()) t = fs::path(".") / t;
  std::mt19937_64 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = hidden_sibling(t, random);
    int made;
    if (kind == Kind::Folder) {
      made = ::mkdir(candidate.c_str(), 0777);
    } else {
      // O_EXCL makes a name already taken fail with EEXIST instead of opening someone else's file.
      // Only the name is reserved here: the descriptor is closed at once and the output is opened
      // again by path.
      made = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (made >= 0) made = ::close(made);
    }
    if (made == 0) {
      target_ = t.string();
      path_ = candidate;
      kind_ = kind;
      return true;
    }
    // Only a name collision is worth another try; a missing folder or a full disk would fail the
    // same way each time.
    if (errno != EEXIST) {
      error = write_failure(target, errno);
      return false;
    }
  }
  error = "cannot write " + target + ": no free name beside it";
  return false;
}

bool PendingOutput::commit(bool replace_folder, std::string& error) {
  if (path_.empty()) return false;
  if (::rename(path_.c_str(), target_.c_str()) == 0) {
    path_.clear();
    return true;
  }
  int why = errno;
  // rename replaces a file or an empty folder by itself, but refuses a folder with entries with
  // one of these two errors.
  if (kind_ == Kind::Folder && replace_folder && (why == ENOTEMPTY || why == EEXIST)) {
    // The new folder and the old change places at once; the old one, now
    // under the hidden name, is then removed.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
      std::error_code ec;
      // path_ now names the old folder. A failure to remove it is ignored, since the new recording
      // is already in place.
      fs::remove_all(path_, ec);
      path_.clear();
      return true;
    }
    why = errno;
  }
  error = "the recording is whole at " + path_ + " but cannot replace " + target_ + ": " + std::strerror(why);
  // Cleared after the message has used it, so that the destructor does not delete the finished
  // recording.
  path_.clear();  // kept for the person to move
  return false;
}

void PendingOutput::discard() {
  if (path_.empty()) return;
  std::error_code ec;
  if (kind_ == Kind::Folder) fs::remove_all(path_, ec);
  else fs::remove(path_, ec);
  path_.clear();
}

}  // namespace recording
