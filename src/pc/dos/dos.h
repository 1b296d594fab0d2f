// DOS as the program meets it: the keyboard calls, files in the current
// directory, the far heap, date and time. (The console goes through the
// BIOS teletype, see program_view.cpp.)
#pragma once
#include "pc/internal.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pc/dos/dates.h"
#include "pc/host_view.h"
#include "pc/memory.h"
#include "pc/types.h"

namespace pc::dos {

// DOS keeps its state to itself; what it reaches is handed to each call:
// memory (where files are read to, and the BIOS data area that holds the
// clock's ticks).
struct Dos {
  // Files: handles from 5 up, as after DOS's own five.
  struct OpenFile {
    std::FILE* stream = nullptr;
    std::string name;
  };
  std::map<int16_t, OpenFile> files;
  std::string dir = ".";  // the current directory

  // The far heap: blocks of whole paragraphs between arena_first and
  // arena_end (9000h, so that 9000:FFFE is never inside a block). A block's
  // address lies `kHeapHeaderBytes` into its first paragraph.
  static constexpr uint16_t kHeapHeaderBytes = 8;
  static constexpr uint16_t kArenaEnd = 0x9000;
  uint16_t arena_first = 0x1000;
  std::map<uint16_t, uint16_t> blocks;  // first segment -> paragraphs

  DosDate date;
  uint8_t pending_scan = 0;  // second half of an extended key for function 07h
  int key_reads = 0;         // key reads of function 07h that returned

  void reset(const MachineConfig& config, Memory& memory);
  void close_all();

  int16_t open(const std::string& name);
  // The file's length; one DOS cannot hold (4 GiB or more) reads as the
  // longest it can, FFFFFFFFh, never as its low 32 bits.
  uint32_t length(int16_t handle);
  bool seek(int16_t handle, uint32_t position);
  uint16_t read(Memory& memory, int16_t handle, uint32_t linear, uint16_t bytes);
  bool close(int16_t handle);

  FarPtr alloc(uint32_t bytes);
  bool free(FarPtr block);
  uint32_t largest_free_bytes() const;

  DosDate get_date(Memory& memory);
  DosTime get_time(Memory& memory);
  bool set_date(Memory& memory, const DosDate& d);
  bool set_time(Memory& memory, const DosTime& t);
};

}  // namespace pc::dos
