// DOS as the program meets it: the console, the keyboard calls, files in the
// current directory, the far heap, interrupt vectors, date and time.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pc/types.h"

namespace pc {

class Machine;

struct Dos {
  // Files: handles from 5 up, as after DOS's own five.
  struct OpenFile {
    std::FILE* stream = nullptr;
    std::string name;
  };
  std::map<int16_t, OpenFile> files;

  // The far heap: blocks of whole paragraphs between arena_first and
  // arena_end (9000h, so that 9000:FFFE is never inside a block). A block's
  // address lies `kHeapHeaderBytes` into its first paragraph.
  static constexpr uint16_t kHeapHeaderBytes = 8;
  static constexpr uint16_t kArenaEnd = 0x9000;
  // DOS, its buffers and the program itself sit below the arena.
  static constexpr uint32_t kMostFreeKib = 560;
  uint16_t arena_first = 0x1000;
  std::map<uint16_t, uint16_t> blocks;  // first segment -> paragraphs

  DosDate date;
  uint8_t pending_scan = 0;  // second half of an extended key for function 07h
  int key_reads = 0;         // key reads of function 07h that returned

  void reset(Machine& m);
  void close_all();

  // Console output: to the host's console hook, and through the BIOS
  // teletype on the text screen.
  void write_console(Machine& m, const char* text, size_t length);

  int16_t open(Machine& m, const std::string& name);
  // The file's length; one DOS cannot hold (4 GiB or more) reads as the
  // longest it can, FFFFFFFFh, never as its low 32 bits.
  uint32_t length(int16_t handle);
  bool seek(int16_t handle, uint32_t position);
  uint16_t read(Machine& m, int16_t handle, uint32_t linear, uint16_t bytes);
  bool close(int16_t handle);

  FarPtr alloc(uint32_t bytes);
  bool free(FarPtr block);
  uint32_t largest_free_bytes() const;

  DosDate get_date(Machine& m);
  DosTime get_time(Machine& m);
  bool set_date(Machine& m, const DosDate& d);
  bool set_time(Machine& m, const DosTime& t);
};

// The years a DOS date holds: seven bits counted from 1980. The clock's
// read and set services both take the whole span, so a date read can always
// be set again.
constexpr int kDosFirstYear = 1980;
constexpr int kDosLastYear = 2107;

// Days in a month of a year, 0 for an invalid month.
int days_in_month(int year, int month);
// Day of the week, 0 = Sunday.
uint8_t weekday_of(int year, int month, int day);
// BIOS timer ticks since midnight for a time of day, and back; setting a time
// that was read leaves the clock at the same whole second.
uint32_t ticks_from_time(const DosTime& t);
DosTime time_from_ticks(uint32_t ticks);

}  // namespace pc
