#include "pc/machine.h"

#include <algorithm>
#include <stdexcept>

#include "pc/audio/audio_out.h"
#include "pc/bios/keyboard.h"
#include "pc/bios/timer.h"
#include "pc/bios/video.h"

namespace pc {

namespace {
Machine* g_current = nullptr;
}  // namespace

Machine& machine() {
  if (!g_current) throw std::logic_error("no emulated PC is running");
  return *g_current;
}

void set_current_machine(Machine* m) { g_current = m; }

Machine::Machine(const MachineConfig& config, Clock& clock, Hooks hooks)
    : config_(config), clock_(clock), hooks_(std::move(hooks)) {
  vga.present = config.vga_present;
  sound_card.present = config.sound_card_present;
  register_devices();
  key_timer_ = scheduler.add([this](Nanos t) { on_scripted_key(t); });
  voice_driver.timer_id = scheduler.add([this](Nanos t) { voice_driver.on_output_end(*this, t); });

  devices::Context& ctx = device_context;
  vga.reset(ctx);
  pit.reset(ctx);
  pic.reset(ctx);
  printer_dacs.reset(ctx);
  sound_card.reset(ctx);
  speaker.reset(ctx);
  voice_driver.reset(*this);

  // The BIOS's power-on: vectors, keyboard buffer, the text mode; then DOS.
  bios::reset_vectors(cpu);
  bios::reset_keyboard(memory);
  bios::set_video_mode(vga, memory, 0x03);
  dos.reset(config_, memory);
}

Machine::~Machine() {
  dos.close_all();
  if (g_current == this) g_current = nullptr;
}

// Every device in one place: the links between them, their timers and their
// ports.
void Machine::register_devices() {
  devices::Context& ctx = device_context;

  // PIT channel 0 -> PIC IRQ 0 -> the processor; PIT channel 2 -> speaker.
  pit.timer_id = scheduler.add([this](Nanos t) { pit.on_terminal_count(device_context, t); });
  pit.channel0_out = [this](Nanos t) { pic.request_irq0(t); };
  pic.cpu = &cpu;
  speaker.channel2 = &pit.ch[2];
  pit.channel2_count = [this] { speaker.update(device_context); };
  // The VGA shows memory; its frames go to the host's hook and the trace.
  vga.memory = &memory;
  vga.frame_out = hooks_.frame;
  vga.frame_timer = scheduler.add([this](Nanos t) { vga.on_retrace(device_context, t); });

  auto vga_r = [this, &ctx](uint16_t p) { return vga.read(ctx, p); };
  auto vga_w = [this, &ctx](uint16_t p, uint8_t v) { vga.write(ctx, p, v); };
  for (uint16_t p : {0x3C0, 0x3C1, 0x3C2, 0x3C4, 0x3C5, 0x3C6, 0x3C7, 0x3C8, 0x3C9, 0x3CC, 0x3CE, 0x3CF, 0x3D4,
                     0x3D5, 0x3DA})
    bus.claim(p, vga_r, vga_w);
  auto pit_r = [this, &ctx](uint16_t p) { return pit.read(ctx, p); };
  auto pit_w = [this, &ctx](uint16_t p, uint8_t v) { pit.write(ctx, p, v); };
  for (uint16_t p : {0x40, 0x41, 0x42, 0x43}) bus.claim(p, pit_r, pit_w);
  auto pic_r = [this, &ctx](uint16_t p) { return pic.read(ctx, p); };
  auto pic_w = [this, &ctx](uint16_t p, uint8_t v) { pic.write(ctx, p, v); };
  bus.claim(0x20, pic_r, pic_w);
  bus.claim(0x21, pic_r, pic_w);
  bus.claim(0x61, [this, &ctx](uint16_t p) { return speaker.read(ctx, p); },
            [this, &ctx](uint16_t p, uint8_t v) { speaker.write(ctx, p, v); });
  auto lpt_r = [this, &ctx](uint16_t p) { return printer_dacs.read(ctx, p); };
  auto lpt_w = [this, &ctx](uint16_t p, uint8_t v) { printer_dacs.write(ctx, p, v); };
  for (uint16_t p : devices::kPrinterDataPorts) bus.claim(p, lpt_r, lpt_w);
  auto sb_r = [this, &ctx](uint16_t p) { return sound_card.read(ctx, p); };
  auto sb_w = [this, &ctx](uint16_t p, uint8_t v) { sound_card.write(ctx, p, v); };
  for (uint16_t p = sound_card.base; p < sound_card.base + 0x10; ++p) bus.claim(p, sb_r, sb_w);
}

// --- time ---------------------------------------------------------------------

void Machine::run_due(Nanos t) {
  scheduler.run_due(t);
  if (audio()) audio()->advance(t);
}

void Machine::sync() {
  if (cpu.in_interrupt()) return;
  scheduler.advance_to(clock_.catch_up(now()));
  take_host_input();
  run_due(now());
  last_program_op_ = now();
  vga.resume_frames(device_context);
}

void Machine::idle_until(Nanos t) {
  while (now() < t) {
    const Nanos next = std::min(scheduler.next(), t);
    scheduler.advance_to(clock_.idle_until(now(), next));
    take_host_input();
    run_due(now());
    if (host.stop_requested() && !host.stopping()) return;
  }
}

void Machine::idle_step() {
  maybe_pause_frames();
  scheduler.advance_to(clock_.idle_until(now(), scheduler.next()));
  take_host_input();
  run_due(now());
}

// The host may stop taking frames while the program only waits; a trace
// records every retrace, so never while tracing.
void Machine::maybe_pause_frames() {
  if (!hooks_.pause_frames || trace()) return;
  if (hooks_.pause_frames(FrameWait{vga.mode, vga.last_frame_shown, last_program_op_}))
    vga.pause_frames(device_context);
}

// The host's keys and stops are typed a nanosecond after the machine takes
// them, by the script's timer: at a time a key script can name, so that a
// script typing them then replays the run exactly (taken in at once, they
// would fall between two of the program's operations at one time, where no
// script can put a key).
void Machine::take_host_input() {
  const std::vector<KeyStroke> keys = host.take_host_keys();
  if (keys.empty()) return;
  for (const KeyStroke& k : keys) host.add_scripted(ScriptedKey{now() + 1, k});
  scheduler.set(key_timer_, host.next_scripted_time());
}

bool Machine::input_may_come() const { return !clock_.is_virtual() || host.script_pending(); }

void Machine::schedule_keys(std::vector<ScriptedKey> keys, Nanos end, HostCode when_run_out) {
  host.set_script(std::move(keys), end, when_run_out);
  for (const KeyStroke& k : host.take_scripted(now())) type_key(now(), k);
  scheduler.set(key_timer_, host.next_scripted_time());
}

void Machine::call_at(Nanos t, std::function<void(Nanos)> fire) { scheduler.set(scheduler.add(std::move(fire)), t); }

void Machine::on_scripted_key(Nanos t) {
  for (const KeyStroke& k : host.take_scripted(t)) type_key(t, k);
  scheduler.set(key_timer_, host.next_scripted_time());
}

void Machine::type_key(Nanos t, const KeyStroke& key) {
  if (hooks_.typed) hooks_.typed(t, key);
  if (key.special == KeyStroke::HostStop) {
    host.request_stop(StopReason::by_host(key.host));
  } else if (bios::store_key(memory, key) == bios::Typed::Break) {
    host.request_stop(StopReason::keyboard_break());
  }
}

// --- the processor --------------------------------------------------------------

void Machine::sti() {
  cpu.set_interrupt_flag(true);
  pic.try_deliver_irq0(device_context);
}

void Machine::check_stop() {
  if (cpu.in_interrupt()) return;
  host.check_stop();
}

}  // namespace pc
