// The PC's own stand-in for the Sound Blaster voice driver. A far call that
// enters an image of the stand-in file lands here with the caller's
// registers; the functions drive the emulated sound card.
//
// BX  function                      registers
//  0  driver version                -> AX
//  1  base I/O port                 AX
//  2  interrupt number              AX
//  3  initialise                    -> AX: 0 ready, 1 no card, 2 port error
//  4  speaker on/off                AX
//  5  status word address           ES:DI
//  6  start output                  ES:DI voice data blocks
//  7  start input                   ES:DI buffer, AX rate, DX:CX length
//  8  stop input or output
//  9  end the driver
// 10  pause output
// 11  continue output
#pragma once
#include "pc/internal.h"

#include <cstdint>

#include "pc/timeline.h"
#include "pc/types.h"

namespace pc {
class Machine;
}

namespace pc::voice {

// Unlike a device, the driver takes the whole machine: it is code the
// program calls, and it reaches what the real driver's code reaches on a PC
// (the caller's memory, the card through the port bus, a timer for the end
// of the output), besides the sound it starts and the notices for the user.
struct VoiceDriver {
  static constexpr uint16_t kVersion = 0x0100;
  static constexpr uint16_t kBusy = 0xFFFF;

  uint16_t base_port = 0x220;
  uint16_t irq = 7;
  bool initialised = false;
  bool status_set = false;
  FarPtr status_address;
  bool busy = false;
  bool paused = false;
  Nanos remaining_ns = 0;  // while paused: how much of the output is left
  int timer_id = -1;
  bool warned_packed = false;
  bool foreign_image_noted = false;  // a far call into an image that is not our stand-in

  void reset(Machine& m);
  void call(Machine& m, Regs& regs);
  void on_output_end(Machine& m, Nanos t);

 private:
  void get_version(Machine& m, Regs& r);
  void set_base_port(Machine& m, Regs& r);
  void set_interrupt(Machine& m, Regs& r);
  void initialise(Machine& m, Regs& r);
  void set_speaker(Machine& m, Regs& r);
  void set_status_address(Machine& m, Regs& r);
  void start_output(Machine& m, Regs& r);
  void start_input(Machine& m, Regs& r);
  void stop_io(Machine& m, Regs& r);
  void end_driver(Machine& m, Regs& r);
  void pause_output(Machine& m, Regs& r);
  void continue_output(Machine& m, Regs& r);

  void set_status(Machine& m, uint16_t value);
  void stop(Machine& m);
  void note_packed(Machine& m);
};

}  // namespace pc::voice
