// Real-mode memory: 1 MiB, and the 64 KiB that segment FFFFh reaches past it
// with A20 enabled.
#pragma once
#include "pc/internal.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace pc {

constexpr uint32_t kMemoryBytes = 0x110000;

class Memory {
 public:
  Memory();

  // `bytes` bytes from `linear`, all inside the address space (else throws
  // std::out_of_range).
  uint8_t* at(uint32_t linear, uint32_t bytes);
  const uint8_t* at(uint32_t linear, uint32_t bytes) const;
  uint8_t read_byte(uint32_t linear) const { return *at(linear, 1); }
  void write_byte(uint32_t linear, uint8_t value) { *at(linear, 1) = value; }
  // Little-endian, as the 8086 stores words.
  uint16_t read_word(uint32_t linear) const;
  void write_word(uint32_t linear, uint16_t value);
  uint32_t read_dword(uint32_t linear) const;
  void write_dword(uint32_t linear, uint32_t value);

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  // Zeroed by the system as each page is first touched: a fresh machine
  // costs nothing until the program uses its memory.
  std::unique_ptr<uint8_t[], Free> bytes_;
};

}  // namespace pc
