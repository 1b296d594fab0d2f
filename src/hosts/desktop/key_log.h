// The session's keys as a key script (kelvra --keys-out): every key, and the
// host's stop, written as the PC takes it in, with its exact time on the
// timeline, so that `kelvra-tool record --keys @FILE` replays the session.
// The script is written beside its place and put there whole when the
// window closes: a file already there is replaced only when asked.
#pragma once
#include <string>

#include "files/whole_file.h"
#include "pc/keys.h"
#include "pc/timeline.h"

namespace desktop {

class KeyLog {
 public:
  KeyLog() = default;
  ~KeyLog() = default;  // a log never closed is not put in place
  KeyLog(const KeyLog&) = delete;
  KeyLog& operator=(const KeyLog&) = delete;

  // Begins the script beside `path`; false with the reason, and with
  // `replace` false when a file is there already.
  bool open(const std::string& path, bool replace, std::string& error);
  bool is_open() const { return out_.is_open(); }
  // Machine thread: a key reached the PC at `t`.
  void typed(pc::Nanos t, const pc::KeyStroke& key);
  // Puts the script in place; false with the system's reason when a write
  // failed (and then what was there stays as it was).
  bool close(std::string& error);
  // Writes nothing: a session that never began.
  void abandon() { out_.abandon(); }

 private:
  files::WholeFileWriter out_;
  bool replace_ = false;
  pc::Nanos last_ = 0;
};

}  // namespace desktop
