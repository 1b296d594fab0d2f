/*
 * Writes each key with the time since the one before it, the first counted from 0; typed() takes
 * effect only between open() and close().
 */
#include "hosts/desktop/key_log.h"

#include <filesystem>

#include "hosts/keys/key_script.h"

namespace desktop {

bool KeyLog::open(const std::string& path, bool replace, std::string& error) {
  std::error_code ec;
  // symlink_status does not follow links, so one whose target is gone still counts as there.
  if (!replace && std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
    return error = path + " is already there; give --force to replace it", false;
  if (!out_.open(path, error)) return false;
  replace_ = replace;
  last_ = 0;
  return true;
}

void KeyLog::typed(pc::Nanos t, const pc::KeyStroke& key) {
  if (!out_.is_open()) return;
  // A write that fails is found, with its reason, when the log is closed.
  out_.write(keys::format_key_script({pc::ScriptedKey{t - last_, key}}));
  // Keys at 500 and 800 are written as 500 and 300.
  last_ = t;
}

bool KeyLog::close(std::string& error) {
  if (!out_.is_open()) return true;
  if (out_.commit(error, replace_)) return true;
  error = "the key script is not written: " + error;
  return false;
}

}  // namespace desktop
