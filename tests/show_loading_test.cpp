// The two loaders: what each path loads from a sample file, the limits of
// the files the show can use, and the marker or message each one prints.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "pc/program_view.h"
#include "program/state.h"
#include "show/loading.h"
#include "show_fixture.h"

namespace show_test {
namespace {

using ShowLoading = ShowTest;

constexpr uint8_t kUntouched = 0xEE;
constexpr uint64_t kFourGiB = uint64_t{1} << 32;

// A sample file whose byte i is (i & 0x7F) | 0x80 beyond the headers, so
// where each loaded byte came from can be told.
std::vector<uint8_t> sample_file_of(size_t total) {
  std::vector<uint8_t> samples(total >= 33 ? total - 33 : 0);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(((32 + i) & 0x7F) | 0x80);
  std::vector<uint8_t> f = sample_file(samples);
  f.resize(total);  // files shorter than the headers are cut
  return f;
}

// The bytes, then zeros up to `total` bytes as a hole that takes no disk.
void write_sparse_file(ShowTest& t, const std::string& name, const std::vector<uint8_t>& bytes, uint64_t total) {
  t.write_file(name, bytes);
  std::filesystem::resize_file(t.dir_ / name, total);
}

pc::FarPtr filled_buffer(uint16_t bytes) {
  const pc::FarPtr b = pc::dos_alloc(bytes);
  std::memset(pc::host_bytes(b, bytes), kUntouched, bytes);
  return b;
}

TEST_F(ShowLoading, SampleFiles) {
  struct Row {
    const char* name;
    uint16_t dac_port;
    uint64_t file_bytes;
    int loaded;  // -1: refused like a missing file
    size_t from;  // file offset of the first byte loaded
  };
  const Row rows[] = {
      {"D/A, 33 + 5", 0x378, 38, 5, 32},
      {"Sound Blaster, 33 + 5: headers of the block and the terminator too", 0, 38, 12, 26},
      {"D/A, one sample", 0x378, 34, 1, 32},
      {"D/A, no sample", 0x378, 33, -1, 0},
      {"Sound Blaster, one byte after the file header", 0, 27, 1, 26},
      {"Sound Blaster, only the file header", 0, 26, -1, 0},
      {"D/A, the longest", 0x278, 63033, 63000, 32},
      {"D/A, one sample more than the buffer", 0x278, 63034, -1, 0},
      {"Sound Blaster, the longest", 0, 63026, 63000, 26},
      {"Sound Blaster, one byte more than the buffer", 0, 63027, -1, 0},
      {"D/A, 64 KiB", 0x3BC, 65536, -1, 0},
      // Lengths are not cut to 32 bits: such a file played as 7 samples.
      {"D/A, 4 GiB + 40", 0x378, kFourGiB + 40, -1, 0},
      {"Sound Blaster, 4 GiB + 40", 0, kFourGiB + 40, -1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh_row();
    const std::vector<uint8_t> file = sample_file_of(row.file_bytes % kFourGiB);
    write_sparse_file(*this, "kelvra.009", file, row.file_bytes);
    boot();
    program::sound_enabled = 1;
    program::dac_port = row.dac_port;
    const pc::FarPtr buffer = filled_buffer(63000);
    bool ended = false;
    try {
      show::load_sample_file("kelvra.009", buffer, 1);
    } catch (const pc::ProgramExit& e) {
      ended = true;
      EXPECT_EQ(e.status, 0);
    }
    EXPECT_TRUE(m().dos.files.empty());
    if (row.loaded < 0) {
      EXPECT_TRUE(ended);
      EXPECT_EQ(console_, "\nData file(s) missing.\n");
      EXPECT_EQ(program::sample_lengths[1], 0);
      continue;
    }
    EXPECT_FALSE(ended);
    EXPECT_EQ(console_, ">>");
    EXPECT_EQ(program::sample_lengths[1], row.loaded);
    const uint8_t* b = pc::host_bytes(buffer, 63000);
    EXPECT_EQ(0, std::memcmp(b, file.data() + row.from, row.loaded));
    if (row.loaded < 63000) {
      EXPECT_EQ(b[row.loaded], kUntouched);
    }
  }
}

TEST_F(ShowLoading, SoundOffOpensNoSampleFile) {
  boot();  // no file at all
  program::sound_enabled = 0;
  show::load_sample_file("kelvra.00a", filled_buffer(63000), 2);
  EXPECT_EQ(console_, ">>");
  EXPECT_EQ(program::sample_lengths[2], 0);
  EXPECT_TRUE(events("dos", "open").empty());
}

TEST_F(ShowLoading, PictureFiles) {
  struct Row {
    const char* name;
    uint16_t index;
    uint64_t file_bytes;
    bool loaded;
  };
  const Row rows[] = {
      {"as long as its buffer", 0, 16000, true},
      {"one byte longer than its buffer", 0, 16001, false},
      {"the largest buffer, exactly", 7, 52000, true},
      {"64 KiB", 7, 65536, false},
      // Not taken for a picture of its low 32 bits, 13,135 bytes.
      {"4 GiB + 13,135", 0, kFourGiB + 13135, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh_row();
    std::vector<uint8_t> file(row.file_bytes % kFourGiB);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
    write_sparse_file(*this, "kelvra.00x", file, row.file_bytes);
    boot();
    const pc::FarPtr buffer = filled_buffer(format::buffer_sizes[row.index]);
    bool ended = false;
    try {
      show::load_picture_file("kelvra.00x", buffer, row.index);
    } catch (const pc::ProgramExit&) {
      ended = true;
    }
    EXPECT_TRUE(m().dos.files.empty());
    EXPECT_EQ(ended, !row.loaded);
    if (row.loaded) {
      EXPECT_EQ(console_, ">>");
      EXPECT_EQ(program::picture_lengths[row.index], row.file_bytes);
      EXPECT_EQ(0, std::memcmp(pc::host_bytes(buffer, 1), file.data(), file.size()));
    } else {
      EXPECT_EQ(console_, "\nData file(s) missing.\n");
    }
  }
}

}  // namespace
}  // namespace show_test
