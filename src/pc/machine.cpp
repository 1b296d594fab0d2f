#include "pc/machine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pc {

namespace {

Machine* g_current = nullptr;

constexpr uint32_t kBdaKbdHead = 0x41A;
constexpr uint32_t kBdaKbdTail = 0x41C;
constexpr uint16_t kKbdBufferStart = 0x1E;
constexpr uint16_t kKbdBufferEnd = 0x3E;
constexpr uint32_t kBdaTicks = 0x46C;
constexpr uint32_t kBdaMidnight = 0x470;

// The BIOS's INT 08h: one more tick since midnight, INT 1Ch, end of interrupt.
void bios_timer_handler() {
  Machine& m = machine();
  uint32_t ticks = m.read_word(kBdaTicks) | (static_cast<uint32_t>(m.read_word(kBdaTicks + 2)) << 16);
  if (++ticks >= kTicksPerDay) {
    ticks = 0;
    *m.mem_at(kBdaMidnight, 1) = 1;
  }
  m.write_word(kBdaTicks, static_cast<uint16_t>(ticks));
  m.write_word(kBdaTicks + 2, static_cast<uint16_t>(ticks >> 16));
  m.call_vector(0x1C, m.op_time());
  m.port_out(0x20, 0x20);
}
void bios_iret_stub() {}

}  // namespace

Machine& machine() {
  if (!g_current) throw std::logic_error("no emulated PC is running");
  return *g_current;
}

void set_current_machine(Machine* m) { g_current = m; }

Machine::Machine(const MachineConfig& config, Clock& clock)
    : config_(config), clock_(clock), mem_(kMemoryBytes, 0), ports_(0x10000) {
  vga.present = config.vga_present;
  sound_card.present = config.sound_card_present;
  register_ports();

  pit.timer_id = add_timer([this](Nanos t) {
    pit.on_terminal_count(*this, t);
  });
  frame_timer_ = add_timer([this](Nanos t) { on_frame(t); });
  key_timer_ = add_timer([this](Nanos t) { on_scripted_key(t); });
  voice_driver.timer_id = add_timer([this](Nanos t) { voice_driver.on_output_end(*this, t); });

  // The BIOS data area: keyboard buffer, equipment, the timer's own handler.
  write_word(0x480, kKbdBufferStart);
  write_word(0x482, kKbdBufferEnd);
  write_word(kBdaKbdHead, kKbdBufferStart);
  write_word(kBdaKbdTail, kKbdBufferStart);
  natives_[kBiosTimerHandler.linear()] = &bios_timer_handler;
  natives_[kBiosIretStub.linear()] = &bios_iret_stub;
  for (int v = 0; v < 256; ++v) set_vector(static_cast<uint8_t>(v), kBiosIretStub);
  set_vector(0x08, kBiosTimerHandler);

  vga.reset(*this);
  pit.reset(*this);
  pic.reset(*this);
  printer_dacs.reset(*this);
  sound_card.reset(*this);
  speaker.reset(*this);
  dos.reset(*this);
  voice_driver.reset(*this);
}

Machine::~Machine() {
  dos.close_all();
  if (g_current == this) g_current = nullptr;
}

// Every device's ports, in one place.
void Machine::register_ports() {
  auto claim = [this](uint16_t port, uint8_t (*r)(Machine&, uint16_t), void (*w)(Machine&, uint16_t, uint8_t)) {
    ports_[port] = PortHandler{r, w};
  };
  auto vga_r = [](Machine& m, uint16_t p) { return m.vga.read(m, p); };
  auto vga_w = [](Machine& m, uint16_t p, uint8_t v) { m.vga.write(m, p, v); };
  for (uint16_t p : {0x3C0, 0x3C1, 0x3C2, 0x3C4, 0x3C5, 0x3C6, 0x3C7, 0x3C8, 0x3C9, 0x3CC, 0x3CE, 0x3CF, 0x3D4,
                     0x3D5, 0x3DA})
    claim(p, vga_r, vga_w);
  auto pit_r = [](Machine& m, uint16_t p) { return m.pit.read(m, p); };
  auto pit_w = [](Machine& m, uint16_t p, uint8_t v) { m.pit.write(m, p, v); };
  for (uint16_t p : {0x40, 0x41, 0x42, 0x43}) claim(p, pit_r, pit_w);
  auto pic_r = [](Machine& m, uint16_t p) { return m.pic.read(m, p); };
  auto pic_w = [](Machine& m, uint16_t p, uint8_t v) { m.pic.write(m, p, v); };
  claim(0x20, pic_r, pic_w);
  claim(0x21, pic_r, pic_w);
  claim(0x61, [](Machine& m, uint16_t p) { return m.speaker.read(m, p); },
        [](Machine& m, uint16_t p, uint8_t v) { m.speaker.write(m, p, v); });
  auto lpt_r = [](Machine& m, uint16_t p) { return m.printer_dacs.read(m, p); };
  auto lpt_w = [](Machine& m, uint16_t p, uint8_t v) { m.printer_dacs.write(m, p, v); };
  for (uint16_t p : kPrinterDataPorts) claim(p, lpt_r, lpt_w);
  auto sb_r = [](Machine& m, uint16_t p) { return m.sound_card.read(m, p); };
  auto sb_w = [](Machine& m, uint16_t p, uint8_t v) { m.sound_card.write(m, p, v); };
  for (uint16_t p = sound_card.base; p < sound_card.base + 0x10; ++p) claim(p, sb_r, sb_w);
}

uint8_t* Machine::mem_at(uint32_t linear, uint32_t bytes) {
  if (linear > kMemoryBytes || bytes > kMemoryBytes - linear) throw std::out_of_range("beyond the address space");
  return mem_.data() + linear;
}

const uint8_t* Machine::mem_at(uint32_t linear, uint32_t bytes) const {
  if (linear > kMemoryBytes || bytes > kMemoryBytes - linear) throw std::out_of_range("beyond the address space");
  return mem_.data() + linear;
}

uint16_t Machine::read_word(uint32_t linear) const {
  const uint8_t* p = mem_at(linear, 2);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void Machine::write_word(uint32_t linear, uint16_t value) {
  uint8_t* p = mem_at(linear, 2);
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

// --- time ---------------------------------------------------------------------

int Machine::add_timer(std::function<void(Nanos)> fire) {
  timers_.push_back(Timer{kNever, std::move(fire)});
  return static_cast<int>(timers_.size()) - 1;
}

void Machine::set_timer(int id, Nanos when) {
  const Nanos before = timers_[id].when;
  timers_[id].when = when;
  if (when < next_timer_) {
    next_timer_ = when;
  } else if (before == next_timer_) {
    next_timer_ = kNever;
    for (const auto& timer : timers_) next_timer_ = std::min(next_timer_, timer.when);
  }
}

Nanos Machine::next_timer_time() const { return next_timer_; }

void Machine::run_due_timers(Nanos t) {
  while (next_timer_ <= t) {
    int due = -1;
    for (size_t i = 0; i < timers_.size(); ++i)
      if (timers_[i].when == next_timer_) {
        due = static_cast<int>(i);
        break;
      }
    const Nanos when = next_timer_;
    set_timer(due, kNever);
    timers_[due].fire(when);
  }
  if (audio) audio->advance(t);
}

void Machine::sync() {
  if (in_interrupt_) return;
  now_ = clock_.catch_up(now_);
  drain_host_input();
  run_due_timers(now_);
  last_program_op_ = now_;
  if (frames_suspended_) {
    frames_suspended_ = false;
    arm_frame_timer();
  }
}

void Machine::idle_until(Nanos t) {
  while (now_ < t) {
    const Nanos next = std::min(next_timer_time(), t);
    now_ = std::max(now_, clock_.idle_until(now_, next));
    drain_host_input();
    run_due_timers(now_);
    if (stop_requested() && !stopping_) return;
  }
}

void Machine::idle_step() {
  // A picture that waits for a key does not change: once a frame after the
  // program's last operation has been shown, nothing more is shown until the
  // program acts again (text mode keeps its frames for the blinking cursor).
  if (frame_listener_ && !trace && vga.mode == 0x13 && last_frame_shown_ >= last_program_op_ &&
      timer_time(frame_timer_) != kNever) {
    set_timer(frame_timer_, kNever);
    frames_suspended_ = true;
  }
  const Nanos next = next_timer_time();
  now_ = std::max(now_, clock_.idle_until(now_, next));
  drain_host_input();
  run_due_timers(now_);
}

// --- ports --------------------------------------------------------------------

uint8_t Machine::port_in(uint16_t port) {
  const PortHandler& h = ports_[port];
  return h.read ? h.read(*this, port) : 0xFF;  // nothing answers: the bus floats high
}

void Machine::port_out(uint16_t port, uint8_t value) {
  const PortHandler& h = ports_[port];
  if (h.write) h.write(*this, port, value);
}

// --- interrupts -----------------------------------------------------------------

void Machine::sti() {
  iflag_ = true;
  try_deliver_irq0();
}

void Machine::request_irq0(Nanos t) {
  pic.irq0_requested = true;
  pic.irq0_request_time = t;
  deliver_irq0_at(t);
}

// A request held back (CLI, masked, or the previous one still in service) is
// taken when it is let through, not before.
void Machine::try_deliver_irq0() { deliver_irq0_at(std::max(pic.irq0_request_time, op_time())); }

void Machine::deliver_irq0_at(Nanos t) {
  if (!pic.irq0_requested || pic.irq0_in_service || (pic.mask & 1) || !iflag_ || in_interrupt_) return;
  pic.irq0_requested = false;
  pic.irq0_in_service = true;
  call_vector(0x08, t);
}

void Machine::call_vector(uint8_t number, Nanos t) {
  void (*handler)() = native_at(get_vector(number));
  if (!handler) return;  // no code we can run there: as if it were an IRET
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
  if (!in_interrupt_ && pic.irq0_requested) deliver_irq0_at(std::max(pic.irq0_request_time, t));
}

FarPtr Machine::native_address(void (*handler)()) {
  auto it = native_addresses_.find(handler);
  if (it != native_addresses_.end()) return it->second;
  const FarPtr p{0xF000, next_native_offset_};
  next_native_offset_ = static_cast<uint16_t>(next_native_offset_ + 0x10);
  natives_[p.linear()] = handler;
  last_native_linear_ = 0xFFFFFFFF;
  native_addresses_[handler] = p;
  return p;
}

void (*Machine::native_at(FarPtr p))() {
  // The same vector is taken thousands of times a second.
  if (p.linear() == last_native_linear_) return last_native_;
  auto it = natives_.find(p.linear());
  last_native_linear_ = p.linear();
  last_native_ = it == natives_.end() ? nullptr : it->second;
  return last_native_;
}

FarPtr Machine::get_vector(uint8_t number) const {
  return FarPtr{read_word(number * 4u + 2), read_word(number * 4u)};
}

void Machine::set_vector(uint8_t number, FarPtr p) {
  write_word(number * 4u, p.off);
  write_word(number * 4u + 2, p.seg);
}

// --- keyboard -------------------------------------------------------------------

bool Machine::push_key(const KeyStroke& key) {
  if (key.special == KeyStroke::CtrlBreak) {
    // The BIOS empties the buffer and leaves a zero word for the break.
    write_word(kBdaKbdHead, kKbdBufferStart);
    write_word(kBdaKbdTail, kKbdBufferStart);
    request_stop(StopReason::Break);
    return true;
  }
  if (key.special == KeyStroke::CtrlC) {
    request_stop(StopReason::Break);
    return true;
  }
  const uint16_t head = read_word(kBdaKbdHead);
  const uint16_t tail = read_word(kBdaKbdTail);
  uint16_t next = static_cast<uint16_t>(tail + 2);
  if (next >= kKbdBufferEnd) next = kKbdBufferStart;
  if (next == head) return false;  // full: the PC beeps and drops the key
  write_word(0x400u + tail, static_cast<uint16_t>(key.ascii | (key.scan << 8)));
  write_word(kBdaKbdTail, next);
  return true;
}

bool Machine::key_in_buffer() const { return read_word(kBdaKbdHead) != read_word(kBdaKbdTail); }

uint16_t Machine::pop_key() {
  const uint16_t head = read_word(kBdaKbdHead);
  if (head == read_word(kBdaKbdTail)) return 0;
  const uint16_t word = read_word(0x400u + head);
  uint16_t next = static_cast<uint16_t>(head + 2);
  if (next >= kKbdBufferEnd) next = kKbdBufferStart;
  write_word(kBdaKbdHead, next);
  return word;
}

void Machine::host_key(const KeyStroke& key) {
  {
    std::lock_guard<std::mutex> lock(host_mutex_);
    host_keys_.push_back(key);
  }
  clock_.wake();
}

void Machine::schedule_keys(std::vector<ScriptedKey> keys) {
  std::stable_sort(keys.begin(), keys.end(), [](const ScriptedKey& a, const ScriptedKey& b) { return a.at < b.at; });
  scripted_keys_.assign(keys.begin(), keys.end());
  // Keys due at once are already in the buffer when the program starts.
  while (!scripted_keys_.empty() && scripted_keys_.front().at <= now_) {
    push_key(scripted_keys_.front().key);
    scripted_keys_.pop_front();
  }
  set_timer(key_timer_, scripted_keys_.empty() ? kNever : scripted_keys_.front().at);
}

bool Machine::input_may_come() const { return !clock_.is_virtual() || timer_time(key_timer_) != kNever; }

void Machine::on_scripted_key(Nanos t) {
  while (!scripted_keys_.empty() && scripted_keys_.front().at <= t) {
    push_key(scripted_keys_.front().key);
    scripted_keys_.pop_front();
    ++keys_typed_;
  }
  set_timer(key_timer_, scripted_keys_.empty() ? kNever : scripted_keys_.front().at);
}

void Machine::drain_host_input() {
  std::deque<KeyStroke> keys;
  {
    std::lock_guard<std::mutex> lock(host_mutex_);
    keys.swap(host_keys_);
    host_keys_pending_ = false;
  }
  for (const auto& k : keys) push_key(k);
}

// --- stopping -------------------------------------------------------------------

void Machine::request_stop(StopReason reason) {
  int expected = -1;
  stop_reason_.compare_exchange_strong(expected, static_cast<int>(reason));
  clock_.wake();
}

void Machine::check_stop() {
  if (in_interrupt_ || stopping_) return;
  const int reason = stop_reason_.load();
  if (reason < 0) return;
  stopping_ = true;
  throw StopRequest{static_cast<StopReason>(reason)};
}

// --- display --------------------------------------------------------------------

void Machine::attach_trace(Trace* t) {
  trace = t;
  arm_frame_timer();
}

void Machine::set_frame_listener(std::function<void(const DisplaySnapshot&)> listener) {
  frame_listener_ = std::move(listener);
  arm_frame_timer();
}

void Machine::arm_frame_timer() {
  next_frame_ = frame_at(op_time());
  if (retrace_start_ns(next_frame_) <= op_time()) ++next_frame_;
  set_timer(frame_timer_, frame_listener_ || trace ? retrace_start_ns(next_frame_) : kNever);
}

void Machine::on_frame(Nanos t) {
  if (trace) trace->retrace(t, next_frame_);
  if (frame_listener_) {
    frame_listener_(vga.snapshot(*this, t));
    last_frame_shown_ = t;
  }
  ++next_frame_;
  set_timer(frame_timer_, retrace_start_ns(next_frame_));
}

void Machine::speaker_changed() {
  uint32_t hz = speaker.service_hz;
  if ((speaker.port61 & 3) == 3) hz = static_cast<uint32_t>(kPitHz / pit.ch[2].reload);
  if (audio) audio->speaker_tone(op_time(), hz);
}

}  // namespace pc
