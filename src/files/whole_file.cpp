#include "files/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace files {

namespace {

// Read in steps, so that a file that grows while it is read costs no more
// than the limit.
constexpr size_t kReadStepBytes = size_t{1} << 16;

// What a file that is not a regular one is, in the words of an error line.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

std::string too_long(const std::filesystem::path& path, size_t most_bytes, uint64_t length) {
  const std::string most = std::to_string(most_bytes);
  return path.string() + ": " +
         (length ? std::to_string(length) + " bytes, more than the " + most + " taken in"
                 : "more than the " + most + " bytes taken in");
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens `path` without waiting (a FIFO is opened without a writer) and
// without taking a controlling terminal from a device; -1 with `error`
// unless it is a regular file, or a pipe when `streams`. `st` gets what it is.
int open_as_what_it_is(const std::filesystem::path& path, bool streams, struct stat& st, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = path.string() + ": cannot open for reading (" + system_reason(errno) + ")";
    return -1;
  }
  if (::fstat(fd, &st) != 0) {
    error = path.string() + ": cannot read (" + system_reason(errno) + ")";
    ::close(fd);
    return -1;
  }
  if (S_ISREG(st.st_mode) || (streams && S_ISFIFO(st.st_mode))) {
    // From here a pipe is read as it comes: a read waits for its writer.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
  }
  error = path.string() + ": " + kind_of(st.st_mode) + ", not a file";
  ::close(fd);
  return -1;
}

template <typename Bytes>
std::optional<Bytes> read_bounded(const std::filesystem::path& path, size_t most_bytes, std::string& error) {
  struct stat st;
  const Fd fd(open_as_what_it_is(path, /*streams=*/false, st, error));
  if (fd.get() < 0) return std::nullopt;
  // Its own length refuses a file without a read.
  if (static_cast<uint64_t>(st.st_size) > most_bytes) {
    error = too_long(path, most_bytes, static_cast<uint64_t>(st.st_size));
    return std::nullopt;
  }
  Bytes out;
  for (;;) {
    const size_t want = std::min(kReadStepBytes, most_bytes + 1 - out.size());
    const size_t had = out.size();
    out.resize(had + want);
    ssize_t got;
    do got = ::read(fd.get(), out.data() + had, want);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
      error = path.string() + ": read failed (" + system_reason(errno) + ")";
      return std::nullopt;
    }
    out.resize(had + static_cast<size_t>(got));
    // A file that grew past its limit while it was read (a file's length in
    // /proc is 0 whatever it holds).
    if (out.size() > most_bytes) {
      error = too_long(path, most_bytes, 0);
      return std::nullopt;
    }
    if (got == 0) break;
  }
  return out;
}

// A name beside the target that nothing else uses: the process and a count.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
  static std::atomic<unsigned> count{0};
  const std::string name = "." + target.filename().string() + ".partial-" + std::to_string(::getpid()) + "-" +
                           std::to_string(count.fetch_add(1));
  return target.parent_path() / name;
}

// So that the rename itself outlives a crash. Best effort: a folder that
// cannot be synced (some file systems refuse it) still holds the file.
void sync_folder(const std::filesystem::path& folder) {
  const Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) (void)::fsync(fd.get());
}

// Moves `from` to `to` unless something stands at `to`.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // A file system (or a C library: a web page's) without the flag: a hard
  // link fails as well when the target exists.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

std::string system_reason(int err) { return std::strerror(err); }

std::optional<std::vector<uint8_t>> read_whole(const std::filesystem::path& path, size_t most_bytes,
                                               std::string& error) {
  return read_bounded<std::vector<uint8_t>>(path, most_bytes, error);
}

std::optional<std::string> read_text(const std::filesystem::path& path, size_t most_bytes, std::string& error) {
  return read_bounded<std::string>(path, most_bytes, error);
}

int open_to_read(const std::filesystem::path& path, bool streams, std::string& error) {
  struct stat st;
  return open_as_what_it_is(path, streams, st, error);
}

bool WholeFileWriter::open(const std::filesystem::path& path, std::string& error, bool streams) {
  abandon();
  target_ = path;
  // What stands there already must be a file to be replaced, or a stream
  // to be written into.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (streams && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return open_stream(error);
    error = "cannot write " + path.string() + ": " + kind_of(st.st_mode) + " stands there";
    return false;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = temporary_beside(path);
    // The mode a newly made file gets (0666 less the umask); a replaced
    // file keeps its own.
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      error = "cannot write " + path.string() + ": " + system_reason(errno);
      temporary_.clear();
      return false;
    }
    if (::stat(path.c_str(), &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
      const int err = errno;
      ::close(fd);
      abandon();
      error = "cannot write " + path.string() + ": " + system_reason(err);
      return false;
    }
    return true;
  }
  error = "cannot write " + path.string() + ": no free name beside it";
  temporary_.clear();
  return false;
}

bool WholeFileWriter::open_stream(std::string& error) {
  // Never waits: a FIFO that no one reads is refused at once.
  const int fd = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write " + target_.string() + ": " + system_reason(errno);
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  stream_ = ::fdopen(fd, "wb");
  if (!stream_) {
    error = "cannot write " + target_.string() + ": " + system_reason(errno);
    ::close(fd);
    return false;
  }
  return true;
}

bool WholeFileWriter::write(std::span<const uint8_t> bytes) {
  if (!stream_) return false;
  if (bytes.empty()) return true;  // an empty span may hold no pointer at all
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size()) return true;
  if (!first_errno_) first_errno_ = errno ? errno : EIO;
  return false;
}

bool WholeFileWriter::write(std::string_view text) {
  return write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool WholeFileWriter::finish(std::string& error, bool sync) {
  if (finished_) return true;
  auto fail = [&](int err) {
    error = "cannot write " + target_.string() + ": " + system_reason(err);
    abandon();
    return false;
  };
  if (!stream_) {
    error = "cannot write " + target_.string() + ": not open";
    return false;
  }
  // A write that failed earlier is the reason; else the flush's own.
  errno = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_))
    return fail(first_errno_ ? first_errno_ : errno ? errno : EIO);
  // A stream cannot be synced (EINVAL), and needs not be.
  if (sync && ::fsync(::fileno(stream_)) != 0 && errno != EINVAL) return fail(errno);
  std::FILE* closing = stream_;
  stream_ = nullptr;
  if (std::fclose(closing) != 0) return fail(errno);
  finished_ = true;
  synced_ = sync;
  return true;
}

bool WholeFileWriter::commit(std::string& error, bool replace, bool sync) {
  if (!finish(error, sync)) return false;
  if (temporary_.empty()) {  // a stream, written where it stands
    finished_ = false;
    return true;
  }
  auto fail = [&](int err) {
    error = "cannot write " + target_.string() + ": " + system_reason(err);
    abandon();
    return false;
  };
  if (replace) {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(errno);
  } else if (const int err = rename_no_replace(temporary_, target_)) {
    // Nothing is replaced even when something appeared there since the
    // caller looked.
    return fail(err);
  }
  temporary_.clear();
  finished_ = false;
  if (synced_) sync_folder(target_.parent_path());
  return true;
}

void WholeFileWriter::abandon() {
  first_errno_ = 0;
  finished_ = false;
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

bool write_whole(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error,
                 bool replace) {
  WholeFileWriter w;
  if (!w.open(path, error)) return false;
  w.write(bytes);  // a failed write's reason comes out of commit
  return w.commit(error, replace);
}

bool write_whole(const std::filesystem::path& path, std::string_view text, std::string& error, bool replace) {
  return write_whole(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                     error, replace);
}

}  // namespace files
