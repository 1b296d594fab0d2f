// Files as the programs read and write them: a file is read as what it is
// (a regular file, bounded, never waited on), and written whole or not at
// all (beside its target, flushed, synced and closed with every error
// checked, then moved over it). A failure names the system's reason.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// Reads the regular file at `path` whole when it holds at most `most_bytes`.
// It is opened once and never waited on (a FIFO is refused, not read), and
// read no further than the limit plus one byte, whatever it claims to be.
// On failure: nullopt, and `error` one plain line beginning with the path
// (a folder, a device, a FIFO, too large, or the system's reason).
std::optional<std::vector<uint8_t>> read_whole(const std::filesystem::path& path, size_t most_bytes,
                                               std::string& error);
std::optional<std::string> read_text(const std::filesystem::path& path, size_t most_bytes, std::string& error);

// Opens the file at `path` to be read as it comes, for a reader that bounds
// what it takes itself (a sound decoder that counts frames): a regular file,
// or with `streams` a pipe too (a FIFO or a shell's pipe as /dev/stdin),
// which is never waited on at its opening (a FIFO without a writer reads as
// empty). The descriptor, or -1 with `error` one plain line beginning with
// the path (a folder, a device, a socket, or the system's reason).
int open_to_read(const std::filesystem::path& path, bool streams, std::string& error);

// The system's words for an error number ("No space left on device").
std::string system_reason(int err);

// A file written beside its target and moved over it only when whole: until
// commit() succeeds the target is as it was, and a writer that is abandoned
// or destroyed uncommitted leaves no partial file behind.
class WholeFileWriter {
 public:
  WholeFileWriter() = default;
  ~WholeFileWriter() { abandon(); }
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;

  // Makes the temporary file beside `path` (in the same folder, so that the
  // move is one rename). False, with `error`, when it cannot, or when what
  // stands at `path` is not a file. With `streams`, a pipe or a character
  // device there (a shell's pipe, /dev/null) is written into where it
  // stands, its errors found at commit; it cannot be taken back.
  bool open(const std::filesystem::path& path, std::string& error, bool streams = false);
  bool is_open() const { return stream_ != nullptr; }
  // The stream to write to (for writers that take a FILE*). Its errors are
  // found at commit.
  std::FILE* stream() const { return stream_; }
  bool write(std::span<const uint8_t> bytes);
  bool write(std::string_view text);

  // Flushes, syncs (unless `sync` is false: data that is cheap to make
  // again) and closes the file beside its target, where it waits to be
  // committed: so that several files are each known whole before the first
  // is put in place. On failure as commit's.
  bool finish(std::string& error, bool sync = true);
  // Finishes the file (unless finished) and moves it over its target; with
  // `replace` false an existing target is left alone and the commit fails.
  // On failure the temporary is gone, the target as it was, and `error`
  // names the target and the system's reason.
  bool commit(std::string& error, bool replace = true, bool sync = true);
  // Removes the temporary file; the target stays as it was.
  void abandon();

  const std::filesystem::path& target() const { return target_; }

 private:
  bool open_stream(std::string& error);

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::FILE* stream_ = nullptr;
  bool finished_ = false;  // closed beside the target, not yet moved
  bool synced_ = false;
  int first_errno_ = 0;  // of the first write that failed
};

// The whole of `bytes` as the file at `path`, by WholeFileWriter.
bool write_whole(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error,
                 bool replace = true);
bool write_whole(const std::filesystem::path& path, std::string_view text, std::string& error,
                 bool replace = true);

}  // namespace files
