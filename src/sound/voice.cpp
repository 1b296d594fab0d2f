#include "sound/voice.h"

#include "format/show_files.h"
#include "pc/program_view.h"

namespace sound {

pc::FarPtr voice_driver;

namespace {

// The address that the allocation returned, for the release.
pc::FarPtr driver_block;
// Function 9 has been called; a shutdown resumed after a stop must not call it again.
bool driver_ended = false;

// The block's 16-bit size L + 20 must not wrap, and an empty file is no driver.
constexpr uint32_t kLongestDriverBytes = 0xFFFF - 20;

uint16_t call_function(uint16_t function) {
  pc::Regs regs;
  return voice_call(function, regs);
}

}  // namespace

int16_t load_voice_driver() {
  const int16_t handle = pc::dos_open(format::voice_driver_file_name);
  if (handle < 0) return -1;
  const uint32_t length = pc::dos_file_length(handle);
  if (length == 0 || length > kLongestDriverBytes) {
    pc::dos_close(handle);
    return -1;
  }
  const uint16_t l = static_cast<uint16_t>(length);
  const pc::FarPtr block = pc::dos_alloc(static_cast<uint16_t>(l + 20));
  voice_driver = block;
  if (block.is_null()) {
    pc::dos_close(handle);
    return -1;
  }
  driver_block = block;
  driver_ended = false;
  // The driver is entered at offset 0 of its own segment: the image starts at
  // the paragraph above the block's address.
  voice_driver = pc::FarPtr{static_cast<uint16_t>(block.seg + 1), 0};
  pc::dos_read(handle, voice_driver, static_cast<uint16_t>(pc::dos_file_length(handle)));
  pc::dos_close(handle);
  return 0;
}

uint16_t voice_call(uint16_t function, pc::Regs& regs) {
  regs.bx = function;
  const uint16_t saved_bp = regs.bp;
  pc::far_call(voice_driver, regs);
  regs.bp = saved_bp;
  return regs.ax;
}

uint16_t voice_get_version() { return call_function(0); }

void voice_set_base_port(uint16_t port) {
  pc::Regs regs;
  regs.ax = port;
  voice_call(1, regs);
}

void voice_set_interrupt(uint16_t interrupt_number) {
  pc::Regs regs;
  regs.ax = interrupt_number;
  voice_call(2, regs);
}

int16_t voice_init() { return static_cast<int16_t>(call_function(3)); }

void voice_speaker(uint16_t on) {
  pc::Regs regs;
  regs.ax = on;
  voice_call(4, regs);
}

void voice_set_status_address(uint16_t segment, uint16_t offset) {
  pc::Regs regs;
  regs.es = segment;
  regs.di = offset;
  voice_call(5, regs);
}

void voice_output(uint16_t segment, uint16_t offset) {
  pc::Regs regs;
  regs.es = segment;
  regs.di = offset;
  voice_call(6, regs);
}

void voice_input(uint16_t segment, uint16_t offset, uint16_t rate, uint32_t length) {
  pc::Regs regs;
  regs.es = segment;
  regs.di = offset;
  regs.ax = rate;
  regs.cx = static_cast<uint16_t>(length);
  regs.dx = static_cast<uint16_t>(length >> 16);
  voice_call(7, regs);
}

void voice_stop() { call_function(8); }

void voice_shutdown() {
  if (!driver_ended) {
    call_function(9);
    driver_ended = true;
  }
  release_voice_driver();
}

void voice_pause() { call_function(10); }
void voice_continue() { call_function(11); }

void release_voice_driver() {
  if (driver_block.is_null()) return;
  pc::dos_free(driver_block);
  driver_block = {};
  voice_driver = {};
}

bool voice_driver_held() { return !driver_block.is_null(); }

void reset_voice_state() {
  voice_driver = {};
  driver_block = {};
  driver_ended = false;
}

}  // namespace sound
