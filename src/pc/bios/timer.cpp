#include "pc/bios/timer.h"

#include "pc/bios/bios_data_area.h"
#include "pc/machine.h"

namespace pc::bios {

namespace {

constexpr uint8_t kTimerVector = 0x08;
constexpr uint8_t kUserTickVector = 0x1C;
constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;

// INT 08h: one more tick since midnight, INT 1Ch, end of interrupt. This is
// the BIOS ROM's code running on the processor, so it reaches the machine as
// that code does: memory, the interrupt vectors and the port bus.
void timer_handler() {
  Machine& m = machine();
  uint32_t ticks = ticks_since_midnight(m.memory);
  if (++ticks >= kTicksPerDay) {
    ticks = 0;
    m.memory.write_byte(bda::kMidnight, 1);
  }
  m.memory.write_dword(bda::kTicks, ticks);
  m.cpu.interrupt(kUserTickVector, m.op_time());
  m.port_out(kPicCommand, kEndOfInterrupt);
}

void iret_stub() {}

}  // namespace

uint32_t ticks_since_midnight(const Memory& memory) { return memory.read_dword(bda::kTicks); }

void set_ticks_since_midnight(Memory& memory, uint32_t ticks) {
  memory.write_dword(bda::kTicks, ticks);
  memory.write_byte(bda::kMidnight, 0);
}

bool take_midnight(Memory& memory) {
  const bool passed = memory.read_byte(bda::kMidnight) != 0;
  memory.write_byte(bda::kMidnight, 0);
  return passed;
}

void reset_vectors(Cpu& cpu) {
  cpu.place_native(kTimerHandler, &timer_handler);
  cpu.place_native(kIretStub, &iret_stub);
  for (int v = 0; v < 256; ++v) cpu.set_vector(static_cast<uint8_t>(v), kIretStub);
  cpu.set_vector(kTimerVector, kTimerHandler);
}

}  // namespace pc::bios
