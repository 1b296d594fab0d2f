// What the fuzz targets share: a small show made in memory and written to
// a scratch folder once (small files, so that each input runs fast), one of
// its files replaced by the fuzzer's bytes, and a file that lives only in
// memory for the readers that take a path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

// The show's files that an input may replace: the eleven data files in
// their order, then the voice driver. The document is only looked for.
constexpr size_t kReplaceableFiles = 12;

class SmallShow {
 public:
  SmallShow();
  ~SmallShow();
  SmallShow(const SmallShow&) = delete;
  SmallShow& operator=(const SmallShow&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // Puts `bytes` in place of file `index` (0..kReplaceableFiles - 1) until
  // the next call, which first puts the good file back.
  void replace(size_t index, std::span<const uint8_t> bytes);

 private:
  std::filesystem::path dir_;
  std::vector<std::vector<uint8_t>> good_;
  int replaced_ = -1;
};

// A file held in memory, named by a path that any open() takes.
class MemoryFile {
 public:
  MemoryFile();
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Holds exactly `bytes` from now on.
  void hold(std::span<const uint8_t> bytes);
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace fuzz
