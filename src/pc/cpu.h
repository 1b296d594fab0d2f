// The processor as the program meets it: the interrupt flag, the interrupt
// vector table, interrupt handlers run at their tick's own time, and the
// native code that stands at real-mode addresses (the BIOS's handlers and
// the program's own interrupt handlers).
//
// No instruction is emulated: the program is native code, and a vector that
// leads to a native address runs that function.
#pragma once
#include "pc/internal.h"

#include <cstdint>
#include <map>

#include "pc/memory.h"
#include "pc/timeline.h"
#include "pc/types.h"

namespace pc {

using NativeCode = void (*)();

class Cpu {
 public:
  explicit Cpu(Memory& memory) : memory_(memory) {}

  bool interrupts_enabled() const { return iflag_; }
  void set_interrupt_flag(bool on) { iflag_ = on; }
  bool in_interrupt() const { return in_interrupt_; }
  // The time of a handler's own tick while one runs.
  Nanos interrupt_time() const { return interrupt_time_; }

  // The vector table at 0000:0000.
  FarPtr get_vector(uint8_t number) const;
  void set_vector(uint8_t number, FarPtr p);

  // Runs the handler that vector `number` leads to as an interrupt at time
  // `t`: interrupts off, then restored; nothing happens when no code we can
  // run is there, as if it were an IRET.
  void interrupt(uint8_t number, Nanos t);

  // An address at which `code` runs; the same function always gets the
  // same address.
  FarPtr native_address(NativeCode code);
  // Places `code` at a fixed address (the BIOS's entry points).
  void place_native(FarPtr at, NativeCode code);
  NativeCode native_at(FarPtr p);

  // What the main line did last: a repeated poll with nothing else in
  // between is a wait (see pc.cpp).
  enum class Op : uint8_t { Other, StatusPoll, KeyPoll };
  Op take_last_op(Op now_op) {
    const Op before = last_op_;
    last_op_ = now_op;
    return before;
  }
  Nanos last_status_poll() const { return last_status_poll_; }
  void set_last_status_poll(Nanos t) { last_status_poll_ = t; }

 private:
  Memory& memory_;
  bool iflag_ = true;
  bool in_interrupt_ = false;
  Nanos interrupt_time_ = 0;
  Op last_op_ = Op::Other;
  Nanos last_status_poll_ = 0;

  std::map<uint32_t, NativeCode> natives_;
  std::map<NativeCode, FarPtr> native_addresses_;
  uint16_t next_native_offset_ = 0x1000;
  // The same vector is taken thousands of times a second.
  uint32_t last_native_linear_ = 0xFFFFFFFF;
  NativeCode last_native_ = nullptr;
};

}  // namespace pc
