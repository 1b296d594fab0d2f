/*
 * Connects the vector table in memory to native functions. interrupt reads a vector, looks its
 * address up with native_at and calls what it finds; native_address and place_native fill that
 * lookup.
 */
#include "pc/cpu.h"

namespace pc {

namespace {
// Where the program's native handlers are placed: the BIOS ROM segment,
// above the BIOS's own entry points' range that kelvra uses.
constexpr uint16_t kNativeSegment = 0xF000;
constexpr uint16_t kNativeSpacing = 0x10;
}  // namespace

FarPtr Cpu::get_vector(uint8_t number) const {
  // The offset is the low word: vector 08h has it at 20h and its segment at 22h.
  return FarPtr{memory_.read_word(number * 4u + 2), memory_.read_word(number * 4u)};
}

void Cpu::set_vector(uint8_t number, FarPtr p) {
  memory_.write_word(number * 4u, p.off);
  memory_.write_word(number * 4u + 2, p.seg);
}

void Cpu::interrupt(uint8_t number, Nanos t) {
  const NativeCode handler = native_at(get_vector(number));
  if (!handler) return;
  // Saved per call, so an interrupt raised inside a handler gives the outer one its own state and
  // time back.
  const bool saved_if = iflag_;
  const bool saved_in = in_interrupt_;
  const Nanos saved_time = interrupt_time_;
  iflag_ = false;
  in_interrupt_ = true;
  interrupt_time_ = t;
  handler();
  iflag_ = saved_if;
  in_interrupt_ = saved_in;
  interrupt_time_ = saved_time;
}

FarPtr Cpu::native_address(NativeCode code) {
  auto it = native_addresses_.find(code);
  if (it != native_addresses_.end()) return it->second;
  const FarPtr p{kNativeSegment, next_native_offset_};
  // The first function gets F000:1000, the next F000:1010.
  next_native_offset_ = static_cast<uint16_t>(next_native_offset_ + kNativeSpacing);
  place_native(p, code);
  native_addresses_[code] = p;
  return p;
}

void Cpu::place_native(FarPtr at, NativeCode code) {
  natives_[at.linear()] = code;
  // The cached answer, which may be a miss, could be for this very address.
  last_native_linear_ = 0xFFFFFFFF;
}

NativeCode Cpu::native_at(FarPtr p) {
  if (p.linear() == last_native_linear_) return last_native_;
  auto it = natives_.find(p.linear());
  last_native_linear_ = p.linear();
  last_native_ = it == natives_.end() ? nullptr : it->second;
  return last_native_;
}

}  // namespace pc
