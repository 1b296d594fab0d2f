/*
 * Bounds input in two ways: by the bytes read from a file and by the dimensions a picture header
 * claims. A regular file is refused on its reported length where possible; otherwise bytes are
 * counted as they arrive, in steps of 64 KiB. A failed read leaves the output empty.
 */
#include "authoring/input_limits.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace authoring {

namespace {

// Read in steps, so that a file that never ends costs no more than the limit.
constexpr size_t kReadStepBytes = size_t{1} << 16;

// With the file's own length when it has one.
std::string too_long(const std::filesystem::path& path, size_t most_bytes, uint64_t length = 0) {
  // A length of 0 stands for unknown and selects the shorter wording.
  const std::string most = std::to_string(most_bytes);
  return path.string() + ": " +
         (length ? std::to_string(length) + " bytes, more than the " + most + " taken in"
                 : "more than the " + most + " bytes taken in");
}

}  // namespace

bool read_file(const std::filesystem::path& path, size_t most_bytes, std::vector<uint8_t>& out,
               std::string& error) {
  out.clear();
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) {
    error = path.string() + ": cannot open for reading (" + std::strerror(errno) + ")";
    return false;
  }
  // A file's own length, when it has one, refuses it without a read.
  struct stat st;
  if (fstat(fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > most_bytes) {
    error = too_long(path, most_bytes, static_cast<uint64_t>(st.st_size));
    return false;
  }
  std::vector<uint8_t> step(kReadStepBytes);
  for (;;) {
    // Asks for up to one byte past the limit to tell a full file from a longer one. With a limit
    // of 65,535, the first read wants 65,536: getting 65,535 ends the loop and passes, getting all
    // 65,536 is refused.
    const size_t want = std::min(kReadStepBytes, most_bytes + 1 - out.size());
    const size_t got = std::fread(step.data(), 1, want, f.get());
    out.insert(out.end(), step.begin(), step.begin() + static_cast<std::ptrdiff_t>(got));
    if (out.size() > most_bytes) {
      out.clear();
      error = too_long(path, most_bytes);
      return false;
    }
    if (got < want) break;
  }
  // A short read means either the end or an error; only ferror tells them apart.
  if (std::ferror(f.get())) {
    out.clear();
    error = path.string() + ": read failed (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

bool picture_size_allowed(uint64_t width, uint64_t height, std::string& error) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height) + " pixels";
  if (width > kMostPictureSide || height > kMostPictureSide) {
    error = size + ", more than the " + std::to_string(kMostPictureSide) + " a side that a picture may have";
    return false;
  }
  // With both sides at most 16,384 the product cannot overflow. 8192x8192 is exactly the limit and
  // passes; 16384x16384 does not.
  if (width * height > kMostPicturePixels) {
    error = size + ", more than the " + std::to_string(kMostPicturePixels >> 20) + " megapixels a picture may have";
    return false;
  }
  return true;
}

}  // namespace authoring
