/*
 * Writes keys to a file as they are typed, with the time since the previous one, and reports a
 * failed write only at close.
 */
#include "hosts/desktop/key_log.h"

#include <cerrno>
#include <cstring>

#include "hosts/keys/key_script.h"

namespace desktop {

KeyLog::~KeyLog() {
  // The reason is dropped here, so a caller that wants it calls close first.
  std::string ignored;
  close(ignored);
}

bool KeyLog::open(const std::string& path, std::string& error) {
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) return error = "cannot write the key script " + path + ": " + std::strerror(errno), false;
  path_ = path;
  return true;
}

void KeyLog::typed(pc::Nanos t, const pc::KeyStroke& key) {
  if (!file_) return;
  // Keys at 5 s and 7 s carry 5 s and 2 s.
  const std::string line = keys::format_key_script({pc::ScriptedKey{t - last_, key}});
  last_ = t;
  if (std::fputs(line.c_str(), file_) < 0 || std::fflush(file_) != 0) failed_ = true;
}

bool KeyLog::close(std::string& error) {
  if (!file_) return true;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (failed_ || !closed) return error = "the key script " + path_ + " is incomplete", false;
  return true;
}

}  // namespace desktop
