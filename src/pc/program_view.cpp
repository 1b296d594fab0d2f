// The program's side of the PC: each operation first brings the machine up
// to now (delivering a due timer interrupt), then acts and leaves its trace.
// These are the entry points of the processor, the BIOS and DOS, so they
// reach the whole board, as a real-mode program's INT and OUT reach the PC.
#include "pc/program_view.h"

#include <algorithm>
#include <cstring>

#include "pc/bios/keyboard.h"
#include "pc/bios/video.h"
#include "pc/machine.h"
#include "pc/voice/voice_driver.h"
#include "pc/voice/voice_driver_image.h"

namespace pc {

namespace {

// How far behind the host a retrace poll may count edges before it skips ahead.
constexpr Nanos kMostPollLag = 50'000'000;

Machine& begin(Cpu::Op op = Cpu::Op::Other) {
  Machine& m = machine();
  m.sync();
  m.cpu.take_last_op(op);
  return m;
}

std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

std::string date_text(const DosDate& d) { return std::to_string(d.year) + "-" + two(d.month) + "-" + two(d.day); }
std::string time_text(const DosTime& t) { return two(t.hour) + ":" + two(t.minute) + ":" + two(t.second); }

}  // namespace

void out(uint16_t port, uint8_t value) {
  Machine& m = begin();
  if (m.trace()) m.trace()->port_out(m.op_time(), port, value);
  if (m.hooks().port_out) m.hooks().port_out(m.op_time(), port, value);
  m.port_out(port, value);
}

uint8_t in(uint16_t port) {
  Machine& m = machine();
  m.sync();
  if (port == 0x3DA && !m.cpu.in_interrupt()) {
    // Reading the status again and again is waiting for it to change: the
    // PC lets time run to the next edge of the retrace bit. The edge is
    // counted from the one the last read saw, not from the host's present,
    // which may lie past the 64 us of a retrace when the host woke late;
    // a host that fell far behind skips ahead instead of racing through
    // every frame it missed.
    Nanos at = m.now();
    if (m.cpu.take_last_op(Cpu::Op::StatusPoll) == Cpu::Op::StatusPoll) {
      at = devices::Vga::next_retrace_edge(std::max(m.cpu.last_status_poll(), m.now() - kMostPollLag));
      m.idle_until(at);
    }
    m.cpu.set_last_status_poll(at);
    m.check_stop();
    return m.vga.input_status(at);
  }
  m.cpu.take_last_op(Cpu::Op::Other);
  return m.port_in(port);
}

void disable_interrupts() {
  Machine& m = begin();
  m.cli();
}

void enable_interrupts() {
  Machine& m = begin();
  m.sti();
}

uint8_t peek(FarPtr p) { return begin().memory.read_byte(p.linear()); }

uint16_t peekw(FarPtr p) { return begin().memory.read_word(p.linear()); }

void poke(FarPtr p, uint8_t value) { begin().memory.write_byte(p.linear(), value); }

void pokew(FarPtr p, uint16_t value) { begin().memory.write_word(p.linear(), value); }

uint8_t* host_bytes(FarPtr p, uint32_t bytes) { return begin().memory.at(p.linear(), bytes); }

void int10(Regs& r) {
  Machine& m = begin();
  if (m.trace()) m.trace()->event(m.op_time(), "int10").field("ax", r.ax);
  bios::int10(m.vga, m.memory, r);
}

void dos_write_console(const char* text, size_t length) {
  Machine& m = begin();
  m.check_stop();
  // Function 40h on handle 1: to the host's console, and through the BIOS
  // teletype on the text screen.
  if (m.hooks().console) m.hooks().console(text, length);
  bios::teletype(m.vga, m.memory, text, length);
}

void dos_print(const char* text) { dos_write_console(text, std::strlen(text)); }

uint8_t dos_read_key() {
  Machine& m = begin();
  m.check_stop();
  uint8_t code;
  if (m.dos.pending_scan) {
    code = m.dos.pending_scan;
    m.dos.pending_scan = 0;
  } else {
    while (!bios::key_waiting(m.memory)) {
      if (!m.input_may_come()) {
        // No key can ever come: stop the program, for the reason its host
        // gave with the script; if it is already in its orderly shutdown,
        // end it.
        if (m.host.stopping()) throw ProgramExit{0};
        m.host.request_stop(StopReason::by_host(m.host.when_run_out()));
      }
      m.check_stop();
      m.idle_step();
    }
    const uint16_t word = bios::take_key(m.memory);
    code = static_cast<uint8_t>(word);
    // A key without a character gives 0 now and its scan code next time.
    if (code == 0x00 || code == 0xE0) {
      code = 0;
      m.dos.pending_scan = static_cast<uint8_t>(word >> 8);
    }
    ++m.dos.key_reads;
    if (m.hooks().key_read) m.hooks().key_read(m.dos.key_reads);
  }
  if (m.trace()) m.trace()->event(m.op_time(), "dos").field("fn", "key").field("code", code);
  return code;
}

bool dos_key_waiting() {
  Machine& m = machine();
  m.sync();
  const bool repeated = m.cpu.take_last_op(Cpu::Op::KeyPoll) == Cpu::Op::KeyPoll;
  m.check_stop();
  bool waiting = m.dos.pending_scan != 0 || bios::key_waiting(m.memory);
  if (!waiting && repeated && m.input_may_come()) {
    m.idle_step();
    waiting = bios::key_waiting(m.memory);
  }
  if (m.trace()) m.trace()->event(m.op_time(), "dos").field("fn", "keytest").field("result", waiting ? 0xFF : 0);
  return waiting;
}

int16_t dos_open(const char* name) {
  Machine& m = begin();
  m.check_stop();
  const int16_t h = m.dos.open(name);
  if (m.trace()) m.trace()->event(m.op_time(), "dos").field("fn", "open").field("name", name).flag("ok", h >= 0);
  return h;
}

uint32_t dos_file_length(int16_t handle) { return begin().dos.length(handle); }

void dos_seek(int16_t handle, uint32_t position) {
  Machine& m = begin();
  m.dos.seek(handle, position);
  if (m.trace()) m.trace()->event(m.op_time(), "dos").field("fn", "seek").field("position", position);
}

uint16_t dos_read(int16_t handle, FarPtr into, uint16_t bytes) {
  Machine& m = begin();
  const uint16_t got = m.dos.read(m.memory, handle, into.linear(), bytes);
  if (m.trace()) m.trace()->event(m.op_time(), "dos").field("fn", "read").field("bytes", got);
  return got;
}

void dos_close(int16_t handle) {
  Machine& m = begin();
  m.dos.close(handle);
  if (m.trace()) m.trace()->event(m.op_time(), "dos").field("fn", "close");
}

FarPtr dos_alloc(uint32_t bytes) {
  Machine& m = begin();
  const FarPtr p = m.dos.alloc(bytes);
  if (m.trace()) {
    auto e = m.trace()->event(m.op_time(), "dos");
    e.field("fn", "alloc").field("bytes", bytes).flag("ok", !p.is_null());
    if (!p.is_null()) e.field("seg", p.seg).field("off", p.off);
  }
  return p;
}

void dos_free(FarPtr block) {
  Machine& m = begin();
  const bool ok = m.dos.free(block);
  if (m.trace()) m.trace()->event(m.op_time(), "dos").field("fn", "free").field("seg", block.seg).field("off", block.off).flag("ok", ok);
}

FarPtr dos_get_vector(uint8_t number) {
  Machine& m = begin();
  const FarPtr p = m.cpu.get_vector(number);
  if (m.trace()) m.trace()->event(m.op_time(), "dos").field("fn", "getvect").field("int", number).field("seg", p.seg).field("off", p.off);
  return p;
}

void dos_set_vector(uint8_t number, FarPtr handler) {
  Machine& m = begin();
  if (m.trace()) m.trace()->event(m.op_time(), "dos").field("fn", "setvect").field("int", number).field("seg", handler.seg).field("off", handler.off);
  m.cpu.set_vector(number, handler);
}

FarPtr native_handler(void (*handler)()) { return machine().cpu.native_address(handler); }

DosDate dos_get_date() {
  Machine& m = begin();
  const DosDate d = m.dos.get_date(m.memory);
  if (m.trace()) m.trace()->event(m.op_time(), "dos").field("fn", "getdate").field("value", date_text(d));
  return d;
}

DosTime dos_get_time() {
  Machine& m = begin();
  const DosTime t = m.dos.get_time(m.memory);
  if (m.trace()) m.trace()->event(m.op_time(), "dos").field("fn", "gettime").field("value", date_text(m.dos.date) + "T" + time_text(t));
  return t;
}

bool dos_set_date(const DosDate& date) {
  Machine& m = begin();
  const bool ok = m.dos.set_date(m.memory, date);
  if (m.trace()) m.trace()->event(m.op_time(), "dos").field("fn", "setdate").field("value", date_text(date)).flag("ok", ok);
  return ok;
}

bool dos_set_time(const DosTime& time) {
  Machine& m = begin();
  const bool ok = m.dos.set_time(m.memory, time);
  if (m.trace()) m.trace()->event(m.op_time(), "dos").field("fn", "settime").field("value", date_text(m.dos.date) + "T" + time_text(time)).flag("ok", ok);
  return ok;
}

void dos_exit(int status) {
  Machine& m = begin();
  if (m.trace()) m.trace()->event(m.op_time(), "dos").field("fn", "exit").field("status", status);
  throw ProgramExit{status};
}

void far_call(FarPtr entry, Regs& regs) {
  Machine& m = begin();
  const Regs in = regs;
  // The only code a far call reaches is the voice driver's image, and the
  // emulated PC runs none of it: its own voice driver answers in its place.
  const uint32_t start = std::min(entry.linear(), kMemoryBytes);
  if (!voice::is_voice_driver_image(m.memory.at(start, 0), kMemoryBytes - start) && !m.voice_driver.foreign_image_noted) {
    m.voice_driver.foreign_image_noted = true;
    if (m.hooks().notice) m.hooks().notice("CT-VOICE.DRV is not kelvra's stand-in: its code is never run; the PC's own voice driver answers");
  }
  m.voice_driver.call(m, regs);
  if (m.trace()) {
    m.trace()->event(m.op_time(), "driver")
        .field("bx", in.bx).field("ax", in.ax).field("es", in.es).field("di", in.di)
        .field("cx", in.cx).field("dx", in.dx).field("result", regs.ax);
  }
}

void wait_ms(uint16_t ms) {
  Machine& m = begin();
  m.idle_until(m.now() + static_cast<Nanos>(ms) * 1'000'000);
}

void speaker_tone(uint16_t hz) {
  Machine& m = begin();
  m.speaker.service_hz = hz;
  m.speaker.update(m.device_context);
}

void speaker_silence() { speaker_tone(0); }

}  // namespace pc
