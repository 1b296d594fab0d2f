/*
 * Builds a small valid set of show files in a scratch folder and keeps the good bytes of each
 * replaceable one in memory, so that one file at a time can be swapped out and later restored. A
 * position in good_ is also the index that file_name turns into a name, so the constructor must
 * fill good_ in that order: pictures, samples, driver. A separate in-memory file serves readers
 * that want a path.
 */
#include "small_show.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "authoring/voice_file.h"
#include "format/picture_file.h"
#include "format/show_files.h"
#include "pc/voice/voice_driver_image.h"

namespace fuzz {

namespace {

const char* file_name(size_t index) {
  return index < format::buffer_count ? format::data_file_names[index] : format::voice_driver_file_name;
}

void write(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A picture of one colour: the palette, then 500 runs of 128 pixels.
std::vector<uint8_t> solid_picture(uint8_t colour) {
  std::vector<uint8_t> p(format::palette_bytes, 0);
  p[colour * 3] = 63;
  // In PackBits a count byte of 129 repeats the next byte 257 - 129 = 128 times, so 500 pairs make
  // 64000 pixels.
  for (int i = 0; i < format::screen_pixels / 128; ++i) p.insert(p.end(), {129, colour});
  return p;
}

}  // namespace

SmallShow::SmallShow() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvra_fuzz_XXXXXX").string();
  // mkdtemp overwrites the X's in place, so pattern holds the real folder name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
  dir_ = pattern;
  for (int i = 0; i < format::picture_count; ++i) good_.push_back(solid_picture(static_cast<uint8_t>(i + 1)));
  // Three short samples of different lengths, so that the play order moves often.
  for (size_t n : {300u, 200u, 100u})
    good_.push_back(authoring::make_sample_file(std::vector<uint8_t>(n, 0x90), format::dac_rate_hz));
  good_.push_back(pc::voice::make_voice_driver_image());
  for (size_t i = 0; i < kReplaceableFiles; ++i) write(dir_ / file_name(i), good_[i]);
  const uint8_t doc[] = {'d', 'o', 'c'};
  write(dir_ / format::document_file_name, doc);
}

SmallShow::~SmallShow() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void SmallShow::replace(size_t index, std::span<const uint8_t> bytes) {
  // A negative replaced_ means that every file is still good.
  if (replaced_ >= 0) write(dir_ / file_name(replaced_), good_[replaced_]);
  write(dir_ / file_name(index), bytes);
  replaced_ = static_cast<int>(index);
}

MemoryFile::MemoryFile() {
  fd_ = memfd_create("kelvra_fuzz", 0);
  if (fd_ < 0) throw std::runtime_error("cannot make a file in memory");
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) close(fd_);
}

void MemoryFile::hold(std::span<const uint8_t> bytes) {
  // Truncating first drops the tail that a longer earlier input would leave.
  if (ftruncate(fd_, 0) != 0 || pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("cannot fill the file in memory");
}

}  // namespace fuzz
