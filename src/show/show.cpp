/*
 * Runs a picture show with music: it asks for a sound device, loads pictures and samples, switches
 * to mode 13h and moves to the next picture on a key press while the timer interrupt plays the
 * samples. The menu's sound_enabled and dac_port decide whether the voice driver is started and
 * whether a timer service is installed. Buffer pointers are null while nothing is held, so the
 * normal end and a stop from outside share the same release helpers.
 */
#include "show/show.h"

#include "format/picture_file.h"
#include "format/show_files.h"
#include "picture/fades.h"
#include "picture/show_picture.h"
#include "picture/vga_access.h"
#include "pc/program_view.h"
#include "program/state.h"
#include "show/loading.h"
#include "show/early_end.h"
#include "sound/direct_hardware.h"
#include "sound/sequencer.h"
#include "sound/voice.h"

namespace show {

namespace {

constexpr uint8_t kEscape = 27;
constexpr uint16_t kDacPorts[3] = {0x278, 0x378, 0x3BC};

// The voice driver was initialised with its speaker on: it is ended before
// the program is.
bool voice_started = false;

void print(const char* text) { pc::dos_print(text); }

void release(pc::FarPtr& block) {
  // Null means never obtained or already released, so the release loops can run over partly filled
  // arrays, and more than once.
  if (block.is_null()) return;
  pc::dos_free(block);
  block = {};  // only after the free: a stop landing in it frees the block again
}

void release_pictures() {
  for (pc::FarPtr& p : program::pictures) release(p);
}

void release_samples() {
  for (pc::FarPtr& s : program::samples) release(s);
}

void document_test() {
  const int16_t handle = pc::dos_open(format::document_file_name);
  if (handle < 0) {
    print("I just wonder where the DOC file is...\n");
    pc::dos_exit(0);
  }
  pc::dos_close(handle);
}

void sound_device_menu() {
  print("\n What sound device would you like to use?\n");
  print(" 1. Sound blaster (CT-voice.drv needed)\n");
  print(" 2. D/A converter at 0278 hex\n");
  print(" 3. D/A converter at 0378 hex\n");
  print(" 4. D/A converter at 03BC hex\n");
  print(" 5. None\n");
  print(" ESC exits\n");

  const uint8_t key = pc::dos_read_key();
  switch (key) {
    case '1': program::sound_enabled = 1; break;
    case '2':
    case '3':
    case '4':
      program::sound_enabled = 1;
      // Keys '2' to '4' index the table from 0: '3' gives entry 1, port 378h. Choice 1 leaves
      // dac_port at the 0 set by load, which marks the Sound Blaster in later tests.
      program::dac_port = kDacPorts[key - '2'];
      break;
    case '5': program::sound_enabled = 0; break;
    case kEscape: pc::dos_exit(0);
    default: break;  // any other key, 0 too: the show runs silent
  }
}

void sound_blaster_start_up() {
  if (sound::load_voice_driver() != 0) {
    print("No CT-VOICE.DRV found!\n");
    pc::dos_exit(0);
  }
  if (sound::voice_init() != 0) {
    // The image is not released on this path.
    print("No SB found!\n");
    pc::dos_exit(0);
  }
  // From here on end_early and stop enter the driver to end it; before this point stop only frees
  // its block.
  voice_started = true;
  // The driver is told where its status word lies; sb_timer_isr polls the same address to learn
  // when an output has ended.
  sound::voice_set_status_address(sound::voice_status_address.seg, sound::voice_status_address.off);
  sound::voice_speaker(1);
}

void load_all() {
  print(" Allocating memory and Loading Grafix and Muzax!\n");
  print("-0-1-2-3-4-5-6-7-8-9-A-\n ");
  for (int i = 0; i < format::picture_count; ++i) {
    program::pictures[i] = pc::dos_alloc(format::buffer_sizes[i]);
    if (program::pictures[i].is_null()) {
      // The picture buffers obtained before are not released first.
      print("Out of memory.\n");
      end_early();
    }
  }
  for (int i = 0; i < format::picture_count; ++i)
    load_picture_file(format::data_file_names[i], program::pictures[i], static_cast<uint16_t>(i));
  for (int j = 0; j < format::sample_count; ++j) {
    program::samples[j] = pc::dos_alloc(format::buffer_sizes[format::picture_count + j]);
    if (program::samples[j].is_null()) {
      release_pictures();
      print("Out of memory.\n");
      end_early();
    }
  }
  for (int j = 0; j < format::sample_count; ++j)
    load_sample_file(format::data_file_names[format::picture_count + j], program::samples[j],
                     static_cast<uint16_t>(j));
}

void display_set_up() {
  picture::fade_out_text();
  picture::set_mode_13h();
  if (!picture::is_mode_13h()) {
    // Neither the mode nor the faded palette is restored on this path.
    print("No VGA card found.\n");
    release_pictures();
    release_samples();
    end_early();
  }
  picture::screen_off();
  // Set once, because the VGA moves to the next entry by itself after three colour bytes; the
  // writes below fill consecutive entries with black.
  picture::set_palette_write_index(0);
  for (int i = 0; i < format::palette_bytes; ++i) picture::write_palette_data(0);
}

void drain_keyboard() {
  while (pc::dos_key_waiting()) pc::dos_read_key();
}

void show_loop() {
  int k = 0;
  while (program::running != 0) {
    picture::show_picture(program::pictures[k], program::picture_lengths[k]);
    // Only the key that ends the wait is tested; the drained ones mean nothing.
    if (pc::dos_read_key() == kEscape) program::running = 0;
    drain_keyboard();
    picture::fade_out_picture();
    if (++k == format::picture_count) k = 0;
  }
}

}  // namespace

void end_early() {
  if (voice_started) {
    // Cleared before the call, so a stop that lands inside voice_shutdown takes the branch that
    // frees the block without entering the driver.
    voice_started = false;
    sound::voice_shutdown();
  }
  pc::dos_exit(0);
}

void main() {
  document_test();
  sound_device_menu();
  if (program::sound_enabled != 0 && program::dac_port == 0) sound_blaster_start_up();
  load_all();
  display_set_up();

  // Needs the sample lengths that load_all stored, and must precede the timer service, whose D/A
  // handler uses sample_ptr and sample_len from its first tick.
  sound::start_play_order();
  if (program::sound_enabled != 0) sound::install_timer_service();

  show_loop();

  if (program::sound_enabled != 0) {
    // The timer goes first: its handler reads the sample buffers or enters the voice driver, and
    // both are given up below.
    sound::remove_timer_service();
    if (program::dac_port == 0) {
      sound::voice_shutdown();
      voice_started = false;
    }
  }
  release_pictures();
  release_samples();
  picture::set_text_mode();
}

namespace {

// Whatever is installed or held, wherever the stop landed, is given back, the
// timer first.
void stop() {
  if (sound::timer_service_installed()) sound::remove_timer_service();
  if (voice_started) {
    sound::voice_shutdown();
    voice_started = false;
  } else {
    // Covers a driver that was loaded but not yet initialised; with no block held the call does
    // nothing.
    sound::release_voice_driver();
  }
  release_pictures();
  release_samples();
  picture::set_text_mode();
}

void load() {
  program::sound_enabled = 0;
  program::dac_port = 0;
  program::running = 1;
  for (auto& p : program::pictures) p = {};
  for (auto& s : program::samples) s = {};
  for (auto& l : program::sample_lengths) l = 0;
  for (auto& l : program::picture_lengths) l = 0;
  voice_started = false;
  sound::reset_sequencer_state();
  sound::reset_voice_state();
  sound::reset_direct_hardware_state();
}

}  // namespace

const pc::Program& program() {
  static const pc::Program the_show{&load, &main, &stop};
  return the_show;
}

}  // namespace show
