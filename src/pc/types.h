// Shapes shared by the emulated PC and the program that runs on it.
#pragma once
#include <cstdint>

namespace pc {

// A real-mode address: linear = segment x 16 + offset.
struct FarPtr {
  uint16_t seg = 0;
  uint16_t off = 0;
  constexpr uint32_t linear() const { return (static_cast<uint32_t>(seg) << 4) + off; }
  constexpr bool is_null() const { return seg == 0 && off == 0; }
  friend constexpr bool operator==(FarPtr a, FarPtr b) { return a.seg == b.seg && a.off == b.off; }
};

// The 16-bit registers a program hands to a BIOS service or a far call.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0, bp = 0;
  uint16_t ds = 0, es = 0;
};

// Ends the program: DOS function 4Ch. Thrown through the program's own code
// and caught by the host that started it.
struct ProgramExit {
  int status;
};

// What a host means by a stop it asks for (a window closed, a signal, a
// script that ran out): a code of the host's own, which the PC carries
// through and hands back without reading it.
enum class HostCode : uint8_t {};

// Why the program is being stopped from outside: a break typed on the
// emulated keyboard (Ctrl-C or Ctrl-Break), or a stop its host asked for.
struct StopReason {
  enum Kind : uint8_t { Break, Host } kind = Break;
  HostCode host{};  // a Host stop's code
  static constexpr StopReason keyboard_break() { return {Break, HostCode{}}; }
  static constexpr StopReason by_host(HostCode code) { return {Host, code}; }
  friend constexpr bool operator==(const StopReason&, const StopReason&) = default;
};

// Thrown at the program's next waiting point (a DOS call or a retrace poll)
// after a stop was requested, so that the program can undo what it installed.
struct StopRequest {
  StopReason reason;
};

struct DosDate {
  uint16_t year = 1980;
  uint8_t month = 1, day = 1;
  uint8_t weekday = 2;  // 0 = Sunday; 1980-01-01 was a Tuesday
};
struct DosTime {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

}  // namespace pc
