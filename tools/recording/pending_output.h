// A recording is made beside its target, under a hidden name of its own,
// and put in the target's place only when it is whole: a file or folder
// already there stays as it was until then, and an output that was not
// finished is removed, so that OUT is never a broken or short recording.
#pragma once
#include <string>

namespace recording {

class PendingOutput {
 public:
  enum class Kind { File, Folder };

  PendingOutput() = default;
  ~PendingOutput();  // what was not put in place is removed
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // Makes an empty file or folder beside `target` (".NAME.recording-XXXXXX"
  // in the same folder, so that the rename cannot cross file systems);
  // false with the reason.
  bool make(const std::string& target, Kind kind, std::string& error);
  // Where the output is written until it is whole.
  const std::string& path() const { return path_; }
  // Renames it over the target: a file, an empty folder, or (with
  // `replace_folder`) a folder with files in it, which is swapped out and
  // then removed. False with the reason; the output then stays whole at
  // path() and is not removed.
  bool commit(bool replace_folder, std::string& error);
  // Removes what was written.
  void discard();

 private:
  std::string target_;
  std::string path_;
  Kind kind_ = Kind::File;
};

// "cannot write PATH: " and the system's words for `error_number` ("No
// space left on device", "Read-only file system").
std::string write_failure(const std::string& path, int error_number);

}  // namespace recording
