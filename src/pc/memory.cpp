/*
 * Backs the address space with one zeroed block and passes every access through at, which checks
 * the whole span before giving out a pointer. Words are put together from bytes and dwords from
 * words, so the host's own byte order does not matter.
 */
#include "pc/memory.h"

#include <new>
#include <stdexcept>

namespace pc {

Memory::Memory() : bytes_(static_cast<uint8_t*>(std::calloc(kMemoryBytes, 1))) {
  if (!bytes_) throw std::bad_alloc();
}

uint8_t* Memory::at(uint32_t linear, uint32_t bytes) {
  // Subtracting avoids a wrapped sum: linear 10h plus bytes FFFFFFFFh would give 0Fh and pass.
  if (linear > kMemoryBytes || bytes > kMemoryBytes - linear) throw std::out_of_range("beyond the address space");
  return bytes_.get() + linear;
}

const uint8_t* Memory::at(uint32_t linear, uint32_t bytes) const {
  if (linear > kMemoryBytes || bytes > kMemoryBytes - linear) throw std::out_of_range("beyond the address space");
  return bytes_.get() + linear;
}

uint16_t Memory::read_word(uint32_t linear) const {
  const uint8_t* p = at(linear, 2);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void Memory::write_word(uint32_t linear, uint16_t value) {
  uint8_t* p = at(linear, 2);
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

uint32_t Memory::read_dword(uint32_t linear) const {
  return read_word(linear) | (static_cast<uint32_t>(read_word(linear + 2)) << 16);
}

void Memory::write_dword(uint32_t linear, uint32_t value) {
  write_word(linear, static_cast<uint16_t>(value));
  write_word(linear + 2, static_cast<uint16_t>(value >> 16));
}

}  // namespace pc
