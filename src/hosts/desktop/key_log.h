// The session's keys as a key script (kelvra --keys-out): every key, and the
// host's stop, written as the PC takes it in, with its exact time on the
// timeline, so that `kelvra-tool record --keys @FILE` replays the session.
#pragma once
#include <cstdio>
#include <string>

#include "pc/keys.h"
#include "pc/timeline.h"

namespace desktop {

class KeyLog {
 public:
  KeyLog() = default;
  ~KeyLog();
  KeyLog(const KeyLog&) = delete;
  KeyLog& operator=(const KeyLog&) = delete;

  // Makes the file (replacing one there); false with the reason.
  bool open(const std::string& path, std::string& error);
  bool is_open() const { return file_ != nullptr; }
  // Machine thread: a key reached the PC at `t`. Written at once, so that
  // the script is whole however the program ends.
  void typed(pc::Nanos t, const pc::KeyStroke& key);
  // False when a write failed.
  bool close(std::string& error);

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  pc::Nanos last_ = 0;
  bool failed_ = false;
};

}  // namespace desktop
