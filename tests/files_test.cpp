// Files read as what they are, and written whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "files/whole_file.h"
#include "full_disk.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

// A file that cannot be opened reads as "", the same as an empty one.
std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file when
// put() returns.
void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The files in `dir` other than those named: a partial file left behind.
std::vector<std::string> others(const fs::path& dir, std::initializer_list<std::string> named) {
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (std::find(named.begin(), named.end(), name) == named.end()) left.push_back(name);
  }
  return left;
}

TEST(ReadWhole, TakesWhatIsAFileWithinItsLimitAndNamesEverythingElse) {
  ScratchDir dir;
  put(dir / "ten", "0123456789");
  put(dir / "empty", "");
  fs::create_directory(dir / "folder");
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test here.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A sparse file that claims far more than it is worth reading.
  { std::ofstream(dir / "huge"); }
  // This sets the length without writing any bytes. 4 << 30 is 4294967296, the number the error
  // must show, and the 64-bit type keeps the shift from overflowing an int.
  fs::resize_file(dir / "huge", uint64_t{4} << 30);
  struct Row {
    std::string name;
    fs::path path;
    size_t most;
    std::string want;  // the contents, or a piece of the error
    bool ok;
  };
  // The limit is inclusive: ten bytes pass at 10 and are refused at 9. Checking the length
  // beforehand is not enough, since /proc/self/maps reports length 0 and still has contents, so
  // the limit has to hold during the reading too. /proc/self/mem can be opened, but reading it
  // from the start fails, as nothing is mapped at address 0.
  const Row rows[] = {
      {"a file at its limit", dir / "ten", 10, "0123456789", true},
      {"an empty file", dir / "empty", 10, "", true},
      {"a file one byte over", dir / "ten", 9, "10 bytes, more than the 9 taken in", false},
      {"a sparse file of 4 GiB, refused by its length", dir / "huge", 100, "4294967296 bytes, more than the 100", false},
      {"a folder", dir / "folder", 100, "a folder, not a file", false},
      {"a FIFO, without waiting for a writer", dir / "fifo", 100, "a FIFO, not a file", false},
      {"a device that never ends", "/dev/zero", 100, "/dev/zero: a device, not a file", false},
      {"a file that cannot be read", "/proc/self/mem", 100, "read failed (Input/output error)", false},
      {"a file that grows past its limit while read (length 0)", "/proc/self/maps", 1, "more than the 1 bytes taken in", false},
      {"nothing there", dir / "missing", 100, "cannot open for reading (No such file or directory)", false},
  };
  for (const Row& r : rows) {
    std::string error;
    const auto got = files::read_text(r.path, r.most, error);
    EXPECT_EQ(got.has_value(), r.ok) << r.name << ": " << error;
    if (r.ok && got) {
      EXPECT_EQ(*got, r.want) << r.name;
    }
    if (!r.ok) {
      EXPECT_NE(error.find(r.want), std::string::npos) << r.name << ": " << error;
      // Searching backwards from position 0 can match at the very start and nowhere else.
      EXPECT_EQ(error.rfind(r.path.string(), 0), 0u) << r.name << ": the error begins with the path: " << error;
    }
  }
}

TEST(WriteWhole, ReplacesAFileWholeKeepingItsModeAndLeavesNothingBeside) {
  ScratchDir dir;
  put(dir / "out", "old");
  // Mode 0640 differs from the 0644 a new file gets under the common umask of 022, so a
  // replacement that did not take over the old mode would show.
  fs::permissions(dir / "out", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string error;
  ASSERT_TRUE(files::write_whole(dir / "out", std::string_view("new text"), error)) << error;
  EXPECT_EQ(contents(dir / "out"), "new text");
  EXPECT_EQ(fs::status(dir / "out").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(others(dir.path(), {"out"}).empty());
}

TEST(WriteWhole, AnEmptyFileIsAFileToo) {
  ScratchDir dir;
  put(dir / "out", "old");
  std::string error;
  // The default span has a null data pointer and size 0. That must count as a write that
  // succeeded, and the three old bytes must be gone after it.
  ASSERT_TRUE(files::write_whole(dir / "out", std::span<const uint8_t>(), error)) << error;
  EXPECT_EQ(contents(dir / "out"), "");
  EXPECT_TRUE(others(dir.path(), {"out"}).empty());
}

TEST(WriteWhole, WithoutReplaceLeavesAnExistingFileAlone) {
  ScratchDir dir;
  put(dir / "out", "old");
  std::string error;
  EXPECT_FALSE(files::write_whole(dir / "out", std::string_view("new"), error, /*replace=*/false));
  EXPECT_NE(error.find("File exists"), std::string::npos) << error;
  EXPECT_EQ(contents(dir / "out"), "old");
  EXPECT_TRUE(others(dir.path(), {"out"}).empty());
  // The flag refuses a name that is taken, not the write itself: with the same flag a free name is
  // written.
  ASSERT_TRUE(files::write_whole(dir / "fresh", std::string_view("new"), error, /*replace=*/false)) << error;
  EXPECT_EQ(contents(dir / "fresh"), "new");
}

TEST(WriteWhole, RefusesToPutAFileWhereAFolderStands) {
  ScratchDir dir;
  fs::create_directory(dir / "out");
  std::string error;
  EXPECT_FALSE(files::write_whole(dir / "out", std::string_view("x"), error));
  EXPECT_NE(error.find("a folder stands there"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(dir / "out"));
  EXPECT_TRUE(others(dir.path(), {"out"}).empty());
}

TEST(WholeFileWriter, AnAbandonedWriterLeavesTheTargetAsItWas) {
  ScratchDir dir;
  put(dir / "out", "old");
  std::string error;
  {
    // The inner block ends the writer's life before the checks, so they see what its destructor
    // left behind.
    files::WholeFileWriter w;
    ASSERT_TRUE(w.open(dir / "out", error)) << error;
    ASSERT_TRUE(w.write(std::string_view("half of the new")));
  }  // never committed: a run that was interrupted
  EXPECT_EQ(contents(dir / "out"), "old");
  EXPECT_TRUE(others(dir.path(), {"out"}).empty());
}

TEST(WriteWhole, OnAFullDiskTheOldFileStaysWholeAndTheReasonIsNamed) {
  ScratchDir dir;
  // The callback returns the first check that failed as text, or "" when all of them held. An
  // empty optional from on_small_disk is a different answer: the checks did not run, and the test
  // is skipped.
  const auto said = test_support::on_small_disk(dir.path(), 64 * 1024, [](const fs::path& d) -> std::string {
    const std::string old(3000, 'o');
    std::string error;
    if (!files::write_whole(d / "out", std::string_view(old), error)) return "the first write failed: " + error;
    // The old file is written first, while there is still room. The new one is larger, 20000 bytes
    // against 3000, so even the old file's own space could not hold it.
    test_support::fill_up(d);
    if (files::write_whole(d / "out", std::string_view(std::string(20000, 'n')), error))
      return "a write on a full disk said it succeeded";
    if (error.find("No space left on device") == std::string::npos) return "no reason: " + error;
    if (contents(d / "out") != old) return "the old file is no longer whole";
    if (!others(d, {"out", ".filler"}).empty()) return "a partial file was left: " + others(d, {"out", ".filler"})[0];
    return "";
  });
  if (!said) GTEST_SKIP() << "this machine lets no test mount a small file system";
  EXPECT_EQ(*said, "");
}

}  // namespace
