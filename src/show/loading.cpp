#include "show/loading.h"

#include "format/show_files.h"
#include "pc/program_view.h"
#include "program/state.h"
#include "show/early_end.h"

namespace show {

namespace {

void print_marker() { pc::dos_print(">>"); }

[[noreturn]] void data_file_missing() {
  pc::dos_print("\nData file(s) missing.\n");
  end_early();
}

// Opens a data file; ends the program when it can't be opened.
int16_t open_data_file(const char* name) {
  const int16_t handle = pc::dos_open(name);
  if (handle < 0) data_file_missing();
  return handle;
}

// A file the show can't use safely ends it as a missing one does, after it
// is closed.
uint32_t checked_length(int16_t handle, uint32_t shortest, uint32_t longest) {
  const uint32_t length = pc::dos_file_length(handle);
  if (length < shortest || length > longest) {
    pc::dos_close(handle);
    data_file_missing();
  }
  return length;
}

}  // namespace

void load_picture_file(const char* name, pc::FarPtr buffer, uint16_t index) {
  const int16_t handle = open_data_file(name);
  const uint16_t length = static_cast<uint16_t>(checked_length(handle, 0, format::buffer_sizes[index]));
  pc::dos_read(handle, buffer, length);
  program::picture_lengths[index] = length;
  pc::dos_close(handle);
  print_marker();
}

void load_sample_file(const char* name, pc::FarPtr buffer, uint16_t index) {
  if (program::sound_enabled == 0) {
    print_marker();
    return;
  }
  const int16_t handle = open_data_file(name);
  const bool dac_path = program::dac_port != 0;
  const uint32_t shortest = dac_path ? format::shortest_sample_file_dac : format::shortest_sample_file_card;
  // No more sound data than the buffer holds (so never 64 KiB or more).
  const uint32_t longest = dac_path ? format::longest_sample_file_dac : format::longest_sample_file_card;
  // 16-bit length and differences, as the loader's own arithmetic.
  const uint16_t l = static_cast<uint16_t>(checked_length(handle, shortest, longest));
  uint16_t loaded;
  if (dac_path) {
    // The terminator block, the file's last byte, is not loaded.
    pc::dos_seek(handle, format::dac_sample_header_bytes);
    loaded = static_cast<uint16_t>(l - (format::dac_sample_header_bytes + 1));
  } else {
    pc::dos_seek(handle, format::sb_sample_header_bytes);
    loaded = static_cast<uint16_t>(l - format::sb_sample_header_bytes);
  }
  pc::dos_read(handle, buffer, loaded);
  // From the file length, not from what the read delivered.
  program::sample_lengths[index] = loaded;
  pc::dos_close(handle);
  print_marker();
}

}  // namespace show
