/*
 * Provides DOS's file, memory and clock services on top of the host. Files are host streams kept
 * in a table by handle, and memory blocks are only recorded by segment and size, in paragraphs of
 * 16 bytes. The time of day lives in the BIOS tick count in emulated memory, while the date is
 * held here and moves on when a clock read finds that midnight has passed. Reset must run first,
 * as it sets the directory, the arena and the clock.
 */
#include "pc/dos/dos.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "pc/bios/timer.h"
#include "pc/dos/file_names.h"

namespace pc::dos {

namespace {

constexpr uint32_t kLongestDosFile = 0xFFFFFFFF;

}  // namespace

// The arena ends at a fixed segment and grows downwards with the configured size: each KiB is 64
// paragraphs, so 512 KiB starts it 32768 paragraphs below kArenaEnd.
void Dos::reset(const MachineConfig& config, Memory& memory) {
  close_all();
  blocks.clear();
  dir = config.dir;
  const uint32_t paragraphs = std::min<uint32_t>(config.free_memory_kib, kMostFreeMemoryKib) * 64;
  arena_first = static_cast<uint16_t>(kArenaEnd - paragraphs);
  pending_scan = 0;
  date = config.start_date;
  date.weekday = weekday_of(date.year, date.month, date.day);
  key_reads = 0;
  bios::set_ticks_since_midnight(memory, ticks_from_time(config.start_time));
}

void Dos::close_all() {
  for (auto& [h, f] : files)
    if (f.stream) std::fclose(f.stream);
  files.clear();
}

int16_t Dos::open(const std::string& name) {
  if (!is_plain_file_name(name)) return -1;
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> matches;
  // A directory that cannot be opened sets the error code and yields no entries, so the call ends
  // in -1 like a missing file.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::error_code ec2;
    if (!entry.is_regular_file(ec2)) continue;
    const std::string candidate = entry.path().filename().string();
    if (same_file_name(candidate, name)) matches.push_back(candidate);
  }
  if (matches.empty()) return -1;
  // Two host files that differ only in case: the exact name wins, else the
  // first in sorted order, so a run is the same on every host.
  std::sort(matches.begin(), matches.end());
  std::string chosen = matches.front();
  for (const auto& c : matches)
    if (c == name) chosen = c;
  std::FILE* f = std::fopen((fs::path(dir) / chosen).string().c_str(), "rb");
  if (!f) return -1;
  // Handles 0 to 4 are DOS's standard devices. The lowest free number is used, so a closed handle
  // is soon given out again.
  int16_t handle = 5;
  while (files.count(handle)) ++handle;
  files[handle] = OpenFile{f, chosen};
  return handle;
}

uint32_t Dos::length(int16_t handle) {
  auto it = files.find(handle);
  if (it == files.end()) return 0;
  std::FILE* f = it->second.stream;
  // The position is saved and put back, so asking for the length does not disturb a program's
  // reading.
  const off_t here = ftello(f);
  fseeko(f, 0, SEEK_END);
  const off_t end = ftello(f);
  fseeko(f, here, SEEK_SET);
  if (end < 0) return 0;
  // Cut to 32 bits, a file of 4 GiB + n bytes would pass for one of n.
  return static_cast<uint64_t>(end) > kLongestDosFile ? kLongestDosFile : static_cast<uint32_t>(end);
}

bool Dos::seek(int16_t handle, uint32_t position) {
  auto it = files.find(handle);
  if (it == files.end()) return false;
  return std::fseek(it->second.stream, static_cast<long>(position), SEEK_SET) == 0;
}

uint16_t Dos::read(Memory& memory, int16_t handle, uint32_t linear, uint16_t bytes) {
  auto it = files.find(handle);
  if (it == files.end() || linear >= kMemoryBytes) return 0;
  // The transfer is cut at the end of memory: with 16 bytes left, a request for 100 reads 16, and
  // the file position moves by no more than that.
  const uint32_t room = kMemoryBytes - linear;
  const uint32_t want = std::min<uint32_t>(bytes, room);
  return static_cast<uint16_t>(std::fread(memory.at(linear, want), 1, want, it->second.stream));
}

bool Dos::close(int16_t handle) {
  auto it = files.find(handle);
  if (it == files.end()) return false;
  std::fclose(it->second.stream);
  files.erase(it);
  return true;
}

FarPtr Dos::alloc(uint32_t bytes) {
  if (bytes == 0 || bytes > 0xFFFF) return {};
  // The header shares the block with the data, and the sum is rounded up to whole paragraphs.
  const uint32_t paragraphs = (kHeapHeaderBytes + bytes + 15) / 16;
  uint32_t candidate = arena_first;
  // First fit, relying on the blocks coming in ascending segment order. With blocks of 0x10
  // paragraphs at 0x5000, where the arena starts, and at 0x5020, a request for 0x10 moves the
  // candidate to 0x5010 and stops there, as the gap just fits.
  for (const auto& [seg, size] : blocks) {
    if (seg >= candidate + paragraphs) break;
    candidate = std::max<uint32_t>(candidate, seg + size);
  }
  if (candidate + paragraphs > kArenaEnd) return {};
  blocks[static_cast<uint16_t>(candidate)] = static_cast<uint16_t>(paragraphs);
  return FarPtr{static_cast<uint16_t>(candidate), kHeapHeaderBytes};
}

bool Dos::free(FarPtr block) {
  // Only the offset that alloc hands out is accepted; freeing a block twice finds no entry and
  // gives false.
  if (block.off != kHeapHeaderBytes) return false;
  return blocks.erase(block.seg) == 1;
}

uint32_t Dos::largest_free_bytes() const {
  uint32_t best = 0, candidate = arena_first;
  for (const auto& [seg, size] : blocks) {
    // Measures the gap before each block, then the one after the last; the header is not taken
    // off.
    if (seg > candidate) best = std::max<uint32_t>(best, seg - candidate);
    candidate = std::max<uint32_t>(candidate, seg + size);
  }
  if (kArenaEnd > candidate) best = std::max<uint32_t>(best, kArenaEnd - candidate);
  return best * 16;
}

DosDate Dos::get_date(Memory& memory) {
  if (bios::take_midnight(memory)) {
    // The carry runs from day to month to year: 1999-12-31 becomes day 32, then month 13, then
    // 2000-01-01.
    if (++date.day > days_in_month(date.year, date.month)) {
      date.day = 1;
      if (++date.month > 12) {
        date.month = 1;
        ++date.year;
      }
    }
  }
  date.weekday = weekday_of(date.year, date.month, date.day);
  return date;
}

DosTime Dos::get_time(Memory& memory) {
  get_date(memory);  // a midnight that passed moves the date on, as DOS does on any clock read
  return time_from_ticks(bios::ticks_since_midnight(memory));
}

bool Dos::set_date(Memory& memory, const DosDate& d) {
  // An invalid month has 0 days, so this day check rejects it too.
  if (d.year < kFirstYear || d.year > kLastYear || d.day < 1 || d.day > days_in_month(d.year, d.month)) return false;
  date = d;
  date.weekday = weekday_of(d.year, d.month, d.day);
  // The result is dropped on purpose: a midnight reported here belongs to the old date and must
  // not advance the new one.
  bios::take_midnight(memory);
  return true;
}

bool Dos::set_time(Memory& memory, const DosTime& t) {
  // Checked before anything is stored, so a refused time leaves the clock as it was.
  if (t.hour > 23 || t.minute > 59 || t.second > 59 || t.hundredths > 99) return false;
  bios::set_ticks_since_midnight(memory, ticks_from_time(t));
  return true;
}

}  // namespace pc::dos
