// The voice driver loader and its calls: where the image lands, what the
// loader refuses, the registers of each wrapper and the release at shutdown.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "pc/program_view.h"
#include "pc/voice/voice_driver_image.h"
#include "show_fixture.h"
#include "sound/voice.h"

namespace show_test {
namespace {

using SoundVoice = ShowTest;

TEST_F(SoundVoice, ImageStartsAtTheParagraphAboveTheBlock) {
  const std::vector<uint8_t> image = pc::voice::make_voice_driver_image();
  // The loader reads its file from the show's folder, so the image is put there before the machine
  // starts.
  write_file("CT-VOICE.DRV", image);
  boot();
  ASSERT_EQ(sound::load_voice_driver(), 0);

  const auto allocs = events("dos", "alloc");
  ASSERT_EQ(allocs.size(), 1u);
  // The loader asks for 20 bytes more than the image, room enough to move its start up to a
  // paragraph boundary.
  EXPECT_EQ(allocs[0]["bytes"], static_cast<int64_t>(image.size() + 20));
  // The block's address is segment s, offset 8: the image is at s + 1:0,
  // 8 bytes into the block, with 12 of its bytes left after the image.
  ASSERT_EQ(allocs[0]["off"], 8);
  EXPECT_EQ(sound::voice_driver.seg, allocs[0]["seg"] + 1);
  EXPECT_EQ(sound::voice_driver.off, 0);
  const uint32_t block_end = (static_cast<uint32_t>(allocs[0]["seg"]) << 4) + 8 + image.size() + 20;
  // The block runs from s * 16 + 8 for size + 28 - 8 bytes, and the image starts at s * 16 + 16.
  // That leaves 8 + 20 - 16 = 12 bytes, whatever the image's size.
  EXPECT_EQ(block_end - (sound::voice_driver.linear() + image.size()), 12u);
  EXPECT_EQ(0, std::memcmp(pc::host_bytes(sound::voice_driver, 1), image.data(), image.size()));
  // The driver file must be closed again once it has been read.
  EXPECT_TRUE(m().dos.files.empty());
  // The stand-in answers only when entered at the image's first byte.
  EXPECT_EQ(sound::voice_get_version(), pc::voice::VoiceDriver::kVersion);
}

// Worked out once at start-up. The refusal test adds it to 4 GiB to get a length whose low 32 bits
// look like a good file.
const int64_t kStandInBytes = static_cast<int64_t>(pc::voice::make_voice_driver_image().size());

TEST_F(SoundVoice, LoaderRefusals) {
  struct Row {
    const char* name;
    int64_t file_bytes;  // -1: no file
    uint32_t free_kib;
    bool allocates;
  };
  // The length is judged before any memory is asked for, so the row without memory is the one that
  // reaches the allocation. 65516 + 20 is 65536, one more than 16 bits hold.
  const Row rows[] = {
      {"no file", -1, 512, false},
      {"no memory", 512, 0, true},
      {"empty file", 0, 512, false},
      {"one byte too long for the block's 16-bit size", 65516, 512, false},
      // Not taken for its low 32 bits, the stand-in's own length.
      {"4 GiB and the stand-in", (int64_t{1} << 32) + kStandInBytes, 512, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh_row();
    if (row.file_bytes >= 0) {
      std::vector<uint8_t> file = pc::voice::make_voice_driver_image();
      // At most 64 KiB are built in memory and written. resize_file then brings the file to the
      // row's full length, which for the last row is over 4 GiB.
      file.resize(static_cast<size_t>(std::min<int64_t>(row.file_bytes, 65536)));
      write_file("CT-VOICE.DRV", file);
      // Longer files are sparse: holes read as zeros and take no disk.
      std::filesystem::resize_file(dir_ / "CT-VOICE.DRV", static_cast<uintmax_t>(row.file_bytes));
    }
    config_.free_memory_kib = row.free_kib;
    boot();
    EXPECT_EQ(sound::load_voice_driver(), -1);
    EXPECT_EQ(events("dos", "alloc").size(), row.allocates ? 1u : 0u);
    // A refusal must leave nothing behind, neither a block nor an open file.
    EXPECT_TRUE(m().dos.blocks.empty());
    EXPECT_TRUE(m().dos.files.empty());
  }
}

TEST_F(SoundVoice, TheLongestDriverFileLoads) {
  std::vector<uint8_t> file = pc::voice::make_voice_driver_image();
  // 65515 + 20 = 65535, the largest block size that 16 bits hold, so this is the longest file
  // accepted.
  file.resize(65515, 0x90);
  write_file("CT-VOICE.DRV", file);
  boot();
  ASSERT_EQ(sound::load_voice_driver(), 0);
  EXPECT_EQ(events("dos", "alloc")[0]["bytes"], 65535);
  // The last byte of the file, part of the 90h filling, shows that the read went all the way to
  // the end.
  EXPECT_EQ(pc::host_bytes(sound::voice_driver, 65515)[65514], 0x90);
}

TEST_F(SoundVoice, WrapperRegisters) {
  struct Regs {
    int64_t bx, ax, es, di, cx, dx;  // -1: not looked at
  };
  struct Row {
    const char* name;
    std::function<void()> call;
    Regs regs;
  };
  // Shutdown stands last because it gives up the driver that the other calls need. The input row
  // splits its length 00012345h into CX = 2345h, the low word, and DX = 1, the high word.
  const Row rows[] = {
      {"get version", [] { sound::voice_get_version(); }, {0, -1, -1, -1, -1, -1}},
      {"base port", [] { sound::voice_set_base_port(0x240); }, {1, 0x240, -1, -1, -1, -1}},
      {"interrupt", [] { sound::voice_set_interrupt(5); }, {2, 5, -1, -1, -1, -1}},
      {"init", [] { sound::voice_init(); }, {3, -1, -1, -1, -1, -1}},
      {"speaker", [] { sound::voice_speaker(1); }, {4, 1, -1, -1, -1, -1}},
      {"status address", [] { sound::voice_set_status_address(0x9000, 0xFFFE); }, {5, -1, 0x9000, 0xFFFE, -1, -1}},
      {"output", [] { sound::voice_output(0x2345, 0x0008); }, {6, -1, 0x2345, 0x0008, -1, -1}},
      {"input", [] { sound::voice_input(0x3456, 0x0010, 8000, 0x00012345); }, {7, 8000, 0x3456, 0x0010, 0x2345, 0x0001}},
      {"stop", [] { sound::voice_stop(); }, {8, -1, -1, -1, -1, -1}},
      {"pause", [] { sound::voice_pause(); }, {10, -1, -1, -1, -1, -1}},
      {"continue", [] { sound::voice_continue(); }, {11, -1, -1, -1, -1, -1}},
      {"shutdown", [] { sound::voice_shutdown(); }, {9, -1, -1, -1, -1, -1}},
  };
  write_file("CT-VOICE.DRV", pc::voice::make_voice_driver_image());
  boot();
  ASSERT_EQ(sound::load_voice_driver(), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Counting before and after shows that a wrapper enters the driver exactly once; the new event
    // is then the last in the list.
    const size_t before = events("driver").size();
    row.call();
    const auto calls = events("driver");
    ASSERT_EQ(calls.size(), before + 1);
    const TraceEvent& e = calls.back();
    EXPECT_EQ(e["bx"], row.regs.bx);
    const std::pair<const char*, int64_t> loaded[] = {{"ax", row.regs.ax}, {"es", row.regs.es}, {"di", row.regs.di},
                                                      {"cx", row.regs.cx}, {"dx", row.regs.dx}};
    for (const auto& [name, value] : loaded)
      if (value >= 0) {
        EXPECT_EQ(e[name], value) << name;
      }
  }
}

TEST_F(SoundVoice, ShutdownReleasesTheBlockAfterFunction9) {
  write_file("CT-VOICE.DRV", pc::voice::make_voice_driver_image());
  boot();
  ASSERT_EQ(sound::load_voice_driver(), 0);
  sound::voice_shutdown();
  std::vector<std::string> order;
  int64_t allocated = -1, freed = -1;
  for (const auto& e : events("")) {
    // The segments of the allocation and of the release are kept, so that the block given back can
    // be matched with the one taken.
    if (e.ev == "dos" && e.fn == "alloc") allocated = e["seg"];
    if (e.ev == "dos" && e.fn == "free") {
      order.push_back("free");
      freed = e["seg"];
    }
    if (e.ev == "driver") order.push_back("fn" + std::to_string(e["bx"]));
  }
  // Function 9 runs inside the block, so the block may be released after that call and not before.
  EXPECT_EQ(order, (std::vector<std::string>{"fn9", "free"}));
  EXPECT_EQ(freed, allocated);
  EXPECT_TRUE(m().dos.blocks.empty());
  EXPECT_TRUE(sound::voice_driver.is_null());
}

}  // namespace
}  // namespace show_test
