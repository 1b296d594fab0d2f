// Real-mode memory: 1 MiB, and the 64 KiB that segment FFFFh reaches past it
// with A20 enabled.
#pragma once
#include <cstdint>
#include <vector>

namespace pc {

constexpr uint32_t kMemoryBytes = 0x110000;

class Memory {
 public:
  Memory() : bytes_(kMemoryBytes, 0) {}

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
  std::vector<uint8_t> bytes_;
};

}  // namespace pc
