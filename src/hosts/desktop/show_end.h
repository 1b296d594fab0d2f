// How a show ended, as the window sees it from outside: the PC only runs the
// program and hands back its outcome; the host reads the console's last line
// as a person at a DOS prompt would. A show that ended by itself on one of
// its early messages (a file missing, no sound card, no memory) could not
// play: the window then keeps its last screen, adds kelvra's own line
// beneath it saying what is wrong, and the exit status says so too.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "hosts/desktop/overlay.h"

namespace desktop {

// The exit status of a show that ended on one of its early messages.
constexpr int kExitCouldNotPlay = 3;

// The console's last line, from what the program printed (the machine's
// thread writes; read once the program has ended).
class ConsoleTail {
 public:
  void write(const char* text, size_t length);
  // The last line that holds anything but spaces, without its line end.
  std::string last_line() const;

 private:
  static constexpr size_t kKeptBytes = 512;
  std::string tail_;
};

struct EndSeen {
  bool ended_by_itself = true;  // no stop from outside (a close, a signal, a break)
  int status = 0;               // the program's
  std::string last_line;        // the console's
};

struct ShowEnd {
  bool could_not_play = false;
  // kelvra's line: what is wrong and what to do, naming the folder; empty
  // when the show played.
  std::string hint;
};

// Pure: whether the show could not play (it ended by itself, status 0, its
// last line ending in one of its early messages), and kelvra's line for
// it. `dir` is
// the show folder as the person named it; `data_trouble` says which data
// file is missing or does not fit (asked only after the missing-file
// message).
ShowEnd judge_end(const EndSeen& seen, const std::string& dir, const std::function<std::string()>& data_trouble);

// Pure: kelvra's line in the window, "kelvra: " and `hint`, on the text
// grid from `row` (where the cursor stands, as a DOS prompt would come
// there) in bright yellow, words wrapped at the 80th column; moved up as far
// as it must to end on the last row.
Overlay hint_beneath(const std::string& hint, int row);

// The first of the show's data files, in the order the show loads them, that
// is missing from `dir` (matched as DOS matches names) or larger than the
// show can take ("kelvra.003 is missing", "kelvra.001 is 50000 bytes, more
// than the 44000 of its slot"); empty when none is.
std::string data_file_trouble(const std::filesystem::path& dir);

}  // namespace desktop
