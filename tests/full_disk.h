// A small file system of a test's own that is full: a tmpfs mounted in a
// child process's own mount namespace (a user namespace where the test is not
// root), so nothing outside the child sees it and nothing is left mounted.
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace test_support {

namespace full_disk_detail {
inline bool write_text(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}
// This process alone gets a mount namespace in which it may mount.
inline bool own_mounts() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0 && ::unshare(CLONE_NEWNS) == 0) return true;
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  write_text("/proc/self/setgroups", "deny");
  return write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") &&
         write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n");
}
}  // namespace full_disk_detail

// Runs `body` in a child process on an empty tmpfs of `bytes` mounted at
// `dir` (which must exist), and returns what `body` returned: empty when all
// was as expected, else what was not. nullopt when this machine lets no test
// mount a file system (the caller skips).
inline std::optional<std::string> on_small_disk(const std::filesystem::path& dir, size_t bytes,
                                               const std::function<std::string(const std::filesystem::path&)>& body) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::close(out[0]);
    std::string said = "\x01";  // cannot mount
    if (full_disk_detail::own_mounts() && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0)
      said = body(dir);
    (void)!::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (said == "\x01") return std::nullopt;
  if (!WIFEXITED(status)) return "the child process died";
  return said;
}

// Inside `body`: the small file system at `dir` from now on refuses every
// write ("Read-only file system"), with what it holds kept.
inline bool make_read_only(const std::filesystem::path& dir) {
  return ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Fills the file system at `dir` with a file of its own until no byte more fits.
inline void fill_up(const std::filesystem::path& dir) {
  std::FILE* f = std::fopen((dir / ".filler").c_str(), "wb");
  if (!f) return;
  static const char block[512] = {};
  while (std::fwrite(block, 1, sizeof block, f) == sizeof block && std::fflush(f) == 0) {
  }
  std::fclose(f);
  // The last partial block, a byte at a time.
  f = std::fopen((dir / ".filler").c_str(), "ab");
  if (!f) return;
  while (std::fputc(0, f) != EOF && std::fflush(f) == 0) {
  }
  std::fclose(f);
}

}  // namespace test_support
