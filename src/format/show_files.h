// The files of a show folder: their names, the slots they load into, the
// buffer each slot has, the sample headers each sound path skips, and the
// limits that follow from them. The show loads by this table and the tool
// writes and checks by it, so the two cannot disagree.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace format {

constexpr int picture_count = 8;
constexpr int sample_count = 3;
constexpr int buffer_count = picture_count + sample_count;

// Pictures first, then samples: the largest file each buffer takes.
inline constexpr uint16_t buffer_sizes[buffer_count] = {16000, 44000, 27000, 21000, 19000, 39000,
                                                        42000, 52000, 63000, 63000, 63000};
inline constexpr const char* data_file_names[buffer_count] = {
    "kelvra.000", "kelvra.001", "kelvra.002", "kelvra.003", "kelvra.004", "kelvra.005",
    "kelvra.006", "kelvra.007", "kelvra.008", "kelvra.009", "kelvra.00a"};
inline constexpr const char* document_file_name = "kelvra.doc";
inline constexpr const char* voice_driver_file_name = "CT-VOICE.DRV";

// Sample file header bytes skipped on each path: the file header and, on the
// D/A path, the first block's header too.
constexpr uint16_t dac_sample_header_bytes = 32;
constexpr uint16_t sb_sample_header_bytes = 26;

// The D/A path plays every sample at this rate, whatever the file says: the
// timer interrupt sends one byte a tick.
constexpr uint16_t dac_rate_hz = 8000;

// The same table in the shapes a folder's reader and writer use.
template <size_t N>
constexpr std::array<const char*, N> file_names_from(size_t first) {
  std::array<const char*, N> names{};
  for (size_t i = 0; i < N; ++i) names[i] = data_file_names[first + i];
  return names;
}
inline constexpr auto picture_file_names = file_names_from<picture_count>(0);
inline constexpr auto sample_file_names = file_names_from<sample_count>(picture_count);

// Each picture file must fit its slot's buffer whole.
inline constexpr std::array<size_t, picture_count> picture_budgets = [] {
  std::array<size_t, picture_count> sizes{};
  for (int i = 0; i < picture_count; ++i) sizes[i] = buffer_sizes[i];
  return sizes;
}();
inline constexpr size_t sample_buffer_bytes = buffer_sizes[picture_count];
static_assert(buffer_sizes[picture_count] == buffer_sizes[buffer_count - 1],
              "the three sample buffers are the same size");

// The D/A path loads a sample file from offset 32 without its last byte (the
// terminator); the sound card path loads it from offset 26 with the
// terminator. Both must fit the buffer, so the sound card path sets the
// tighter limit on the samples a file may hold.
inline constexpr size_t longest_sample_file_dac = sample_buffer_bytes + dac_sample_header_bytes + 1;  // 63,033
inline constexpr size_t longest_sample_file_card = sample_buffer_bytes + sb_sample_header_bytes;     // 63,026
inline constexpr size_t max_samples = longest_sample_file_card - dac_sample_header_bytes - 1;        // 62,993
// The headers and one sample, and on the D/A path the terminator after it.
inline constexpr size_t shortest_sample_file_dac = dac_sample_header_bytes + 2;  // 34
inline constexpr size_t shortest_sample_file_card = sb_sample_header_bytes + 1;  // 27

}  // namespace format
