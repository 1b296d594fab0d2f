#include "pc/dos/dos.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "pc/bios/timer.h"
#include "pc/bios/video.h"
#include "pc/dos/file_names.h"
#include "pc/machine.h"

namespace pc {

namespace {

constexpr uint32_t kLongestDosFile = 0xFFFFFFFF;

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

uint8_t weekday_of(int year, int month, int day) {
  // Days since 1980-01-01, a Tuesday.
  int64_t days = 0;
  for (int y = 1980; y < year; ++y) days += leap(y) ? 366 : 365;
  for (int mo = 1; mo < month; ++mo) days += days_in_month(year, mo);
  days += day - 1;
  return static_cast<uint8_t>((days + 2) % 7);
}

uint32_t ticks_from_time(const DosTime& t) {
  const uint64_t cs = ((static_cast<uint64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
  return static_cast<uint32_t>((cs * kPitHz + 6553600 - 1) / 6553600);
}

DosTime time_from_ticks(uint32_t ticks) {
  const uint64_t cs = static_cast<uint64_t>(ticks) * 6553600 / kPitHz;
  DosTime t;
  t.hundredths = static_cast<uint8_t>(cs % 100);
  const uint64_t s = cs / 100;
  t.second = static_cast<uint8_t>(s % 60);
  t.minute = static_cast<uint8_t>((s / 60) % 60);
  t.hour = static_cast<uint8_t>((s / 3600) % 24);
  return t;
}

void Dos::reset(Machine& m) {
  close_all();
  blocks.clear();
  const uint32_t paragraphs = std::min<uint32_t>(m.config().free_memory_kib, kMostFreeKib) * 64;
  arena_first = static_cast<uint16_t>(kArenaEnd - paragraphs);
  pending_scan = 0;
  date = m.config().start_date;
  date.weekday = weekday_of(date.year, date.month, date.day);
  key_reads = 0;
  bios::set_ticks_since_midnight(m, ticks_from_time(m.config().start_time));
}

void Dos::close_all() {
  for (auto& [h, f] : files)
    if (f.stream) std::fclose(f.stream);
  files.clear();
}

void Dos::write_console(Machine& m, const char* text, size_t length) {
  if (m.hooks().console) m.hooks().console(text, length);
  bios::teletype(m, text, length);
}

int16_t Dos::open(Machine& m, const std::string& name) {
  if (!is_plain_file_name(name)) return -1;
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> matches;
  for (const auto& entry : fs::directory_iterator(m.config().dir, ec)) {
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
  std::FILE* f = std::fopen((fs::path(m.config().dir) / chosen).string().c_str(), "rb");
  if (!f) return -1;
  int16_t handle = 5;
  while (files.count(handle)) ++handle;
  files[handle] = OpenFile{f, chosen};
  return handle;
}

uint32_t Dos::length(int16_t handle) {
  auto it = files.find(handle);
  if (it == files.end()) return 0;
  std::FILE* f = it->second.stream;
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

uint16_t Dos::read(Machine& m, int16_t handle, uint32_t linear, uint16_t bytes) {
  auto it = files.find(handle);
  if (it == files.end() || linear >= kMemoryBytes) return 0;
  const uint32_t room = kMemoryBytes - linear;
  const uint32_t want = std::min<uint32_t>(bytes, room);
  return static_cast<uint16_t>(std::fread(m.memory.at(linear, want), 1, want, it->second.stream));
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
  const uint32_t paragraphs = (kHeapHeaderBytes + bytes + 15) / 16;
  uint32_t candidate = arena_first;
  for (const auto& [seg, size] : blocks) {
    if (seg >= candidate + paragraphs) break;
    candidate = std::max<uint32_t>(candidate, seg + size);
  }
  if (candidate + paragraphs > kArenaEnd) return {};
  blocks[static_cast<uint16_t>(candidate)] = static_cast<uint16_t>(paragraphs);
  return FarPtr{static_cast<uint16_t>(candidate), kHeapHeaderBytes};
}

bool Dos::free(FarPtr block) {
  if (block.off != kHeapHeaderBytes) return false;
  return blocks.erase(block.seg) == 1;
}

uint32_t Dos::largest_free_bytes() const {
  uint32_t best = 0, candidate = arena_first;
  for (const auto& [seg, size] : blocks) {
    if (seg > candidate) best = std::max<uint32_t>(best, seg - candidate);
    candidate = std::max<uint32_t>(candidate, seg + size);
  }
  if (kArenaEnd > candidate) best = std::max<uint32_t>(best, kArenaEnd - candidate);
  return best * 16;
}

DosDate Dos::get_date(Machine& m) {
  if (bios::take_midnight(m)) {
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

DosTime Dos::get_time(Machine& m) {
  get_date(m);  // a midnight that passed moves the date on, as DOS does on any clock read
  return time_from_ticks(bios::ticks_since_midnight(m));
}

bool Dos::set_date(Machine& m, const DosDate& d) {
  if (d.year < kDosFirstYear || d.year > kDosLastYear || d.day < 1 || d.day > days_in_month(d.year, d.month)) return false;
  date = d;
  date.weekday = weekday_of(d.year, d.month, d.day);
  bios::take_midnight(m);
  return true;
}

bool Dos::set_time(Machine& m, const DosTime& t) {
  if (t.hour > 23 || t.minute > 59 || t.second > 59 || t.hundredths > 99) return false;
  bios::set_ticks_since_midnight(m, ticks_from_time(t));
  return true;
}

}  // namespace pc
