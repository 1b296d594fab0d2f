// The emulated PC: 1 MiB of real-mode memory, a port bus, the devices, the
// BIOS and DOS services, one integer timeline with its timers, and the
// delivery of the timer interrupt to the program's handler.
//
// The program runs on one thread (the machine's). Interrupt handlers run on
// that same thread, at their tick's own time, between two operations of the
// main line or while it waits; so nothing the program shares with its
// handlers needs a lock. A host on another thread talks to the machine only
// through the thread-safe calls marked "any thread".
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pc/audio/audio_out.h"
#include "pc/clock.h"
#include "pc/display.h"
#include "pc/dos/dos.h"
#include "pc/devices/pit.h"
#include "pc/devices/sound_devices.h"
#include "pc/timeline.h"
#include "pc/trace.h"
#include "pc/types.h"
#include "pc/devices/vga.h"
#include "pc/voice/voice_driver.h"
#include "pc/dos/dos.h"

namespace pc {

// 1 MiB plus the 64 KiB that segment FFFFh reaches past it (A20 enabled).
constexpr uint32_t kMemoryBytes = 0x110000;

struct MachineConfig {
  std::string dir = ".";              // the DOS current directory
  uint32_t free_memory_kib = 512;     // conventional memory for the program's blocks
  bool vga_present = true;
  bool sound_card_present = true;
  DosDate start_date{2026, 1, 1, 4};
  DosTime start_time{12, 0, 0, 0};
};

// A key as the BIOS keyboard handler stores it.
struct KeyStroke {
  uint8_t scan = 0;
  uint8_t ascii = 0;
  enum Special : uint8_t { None, CtrlC, CtrlBreak } special = None;
};

class Machine {
 public:
  Machine(const MachineConfig& config, Clock& clock);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& config() const { return config_; }
  Clock& clock() { return clock_; }

  // --- memory ---
  uint8_t* mem_at(uint32_t linear, uint32_t bytes);
  const uint8_t* mem_at(uint32_t linear, uint32_t bytes) const;
  uint16_t read_word(uint32_t linear) const;
  void write_word(uint32_t linear, uint16_t value);

  // --- time ---
  Nanos now() const { return now_; }
  // The time of the operation being made: inside an interrupt handler the
  // time of its tick, else the main line's time.
  Nanos op_time() const { return in_interrupt_ ? interrupt_time_ : now_; }
  // At the start of every operation of the main line: catch up with the
  // clock, take in host input and deliver everything that is due.
  void sync();
  // The main line waits until `t`, while timers fire at their own times.
  void idle_until(Nanos t);
  // The main line waits for the next timer or host input, whichever first.
  void idle_step();
  Nanos next_timer_time() const;

  // Timers: a device registers a callback once and arms it with set_timer.
  int add_timer(std::function<void(Nanos)> fire);
  void set_timer(int id, Nanos when);
  Nanos timer_time(int id) const { return timers_[id].when; }

  // --- ports ---
  uint8_t port_in(uint16_t port);
  void port_out(uint16_t port, uint8_t value);

  // --- interrupts ---
  bool interrupts_enabled() const { return iflag_; }
  void cli() { iflag_ = false; }
  void sti();
  bool in_interrupt() const { return in_interrupt_; }
  void request_irq0(Nanos t);
  void try_deliver_irq0();
  void deliver_irq0_at(Nanos t);
  // Runs the handler that interrupt vector `number` leads to, at time `t`.
  void call_vector(uint8_t number, Nanos t);
  FarPtr native_address(void (*handler)());
  void (*native_at(FarPtr p))();
  FarPtr get_vector(uint8_t number) const;
  void set_vector(uint8_t number, FarPtr p);

  // --- keyboard (BIOS buffer at 0040:001E) ---
  bool push_key(const KeyStroke& key);  // false when the buffer was full
  bool key_in_buffer() const;
  uint16_t pop_key();
  // Any thread: a key typed on the host, stored at the machine's next sync.
  void host_key(const KeyStroke& key);
  // Keys typed at given times (a headless run's script). Those due at once
  // go into the buffer straight away.
  struct ScriptedKey {
    Nanos at = 0;
    KeyStroke key;
  };
  void schedule_keys(std::vector<ScriptedKey> keys);
  // False when waiting for a key could never end: a virtual clock with no
  // scripted key left.
  bool input_may_come() const;

  // --- stopping from outside ---
  // Any thread: asks the program to end through its orderly shutdown.
  void request_stop(StopReason reason);
  bool stop_requested() const { return stop_reason_.load() >= 0; }
  bool stopping() const { return stopping_; }
  // At the program's waiting points: throws StopRequest once a stop was asked.
  void check_stop();

  // --- polling: a repeated poll with nothing else in between waits ---
  enum class Op : uint8_t { Other, StatusPoll, KeyPoll };
  Nanos last_status_poll() const { return last_status_poll_; }
  void set_last_status_poll(Nanos t) { last_status_poll_ = t; }
  Op take_last_op(Op now_op) {
    const Op before = last_op_;
    last_op_ = now_op;
    return before;
  }

  // --- display ---
  DisplaySnapshot snapshot() const { return vga.snapshot(*this, op_time()); }
  // Called at the start of every vertical retrace with the frame just shown.
  void set_frame_listener(std::function<void(const DisplaySnapshot&)> listener);
  // Writes the run's trace there (retrace events included) from now on.
  void attach_trace(Trace* t);
  // Hosts: told each time a key read of the program returns (1 for the first).
  std::function<void(int)> key_read_listener;
  void note_key_read() {
    ++key_reads_;
    if (key_read_listener) key_read_listener(key_reads_);
  }
  // Tests and tools: every byte the program writes to a port, with its time.
  std::function<void(Nanos, uint16_t, uint8_t)> out_listener;

  void speaker_changed();

  // --- devices, all registered on the port bus in one place (machine.cpp) ---
  Vga vga;
  Pit pit;
  Pic pic;
  PrinterDacs printer_dacs;
  SoundCard sound_card;
  Speaker speaker;
  Dos dos;
  VoiceDriver voice_driver;

  Trace* trace = nullptr;  // set with attach_trace
  AudioOut* audio = nullptr;
  // The program's console text, byte for byte, for the host's standard output.
  std::function<void(const char*, size_t)> console_mirror;
  // A note for the user from the machine itself (standard error).
  std::function<void(const std::string&)> notice;
  bool foreign_driver_noted = false;

 private:
  void register_ports();
  void run_due_timers(Nanos t);
  void drain_host_input();
  void on_frame(Nanos t);
  void arm_frame_timer();
  void on_scripted_key(Nanos t);

  MachineConfig config_;
  Clock& clock_;
  std::vector<uint8_t> mem_;
  Nanos now_ = 0;
  bool iflag_ = true;
  bool in_interrupt_ = false;
  Nanos interrupt_time_ = 0;
  Op last_op_ = Op::Other;
  Nanos last_status_poll_ = 0;

  struct Timer {
    Nanos when = kNever;
    std::function<void(Nanos)> fire;
  };
  std::vector<Timer> timers_;
  // The earliest armed timer, kept so that the many operations with nothing
  // due cost one comparison.
  Nanos next_timer_ = kNever;
  int frame_timer_ = -1;
  int key_timer_ = -1;
  std::deque<ScriptedKey> scripted_keys_;
  int keys_typed_ = 0;
  int key_reads_ = 0;
  int64_t next_frame_ = 0;
  Nanos last_program_op_ = 0;
  Nanos last_frame_shown_ = -1;
  bool frames_suspended_ = false;
  std::function<void(const DisplaySnapshot&)> frame_listener_;

  struct PortHandler {
    uint8_t (*read)(Machine&, uint16_t) = nullptr;
    void (*write)(Machine&, uint16_t, uint8_t) = nullptr;
  };
  std::vector<PortHandler> ports_;

  std::map<uint32_t, void (*)()> natives_;
  std::map<void (*)(), FarPtr> native_addresses_;
  uint16_t next_native_offset_ = 0x1000;

  std::atomic<int> stop_reason_{-1};
  bool stopping_ = false;
  std::mutex host_mutex_;
  std::deque<KeyStroke> host_keys_;
  std::atomic<bool> host_keys_pending_{false};
  uint32_t last_native_linear_ = 0xFFFFFFFF;
  void (*last_native_)() = nullptr;
};

// The machine the program's operations go to.
Machine& machine();
void set_current_machine(Machine* m);

// Fixed places of the BIOS.
constexpr FarPtr kBiosTimerHandler{0xF000, 0xFEA5};
constexpr FarPtr kBiosIretStub{0xF000, 0xFF53};

}  // namespace pc
