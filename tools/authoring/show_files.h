// The files of a show folder and the buffers the show loads them into, as
// the show itself names and sizes them (show/globals.h), in the shapes the
// authoring code uses.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "show/globals.h"

namespace authoring {

inline constexpr const char* kDocumentFile = show::document_file_name;
inline constexpr const char* kDriverFile = show::voice_driver_file_name;

template <size_t N>
constexpr std::array<const char*, N> show_file_names(size_t first) {
  std::array<const char*, N> names{};
  for (size_t i = 0; i < N; ++i) names[i] = show::data_file_names[first + i];
  return names;
}
inline constexpr auto kPictureFiles = show_file_names<show::picture_count>(0);
inline constexpr auto kSampleFiles = show_file_names<show::sample_count>(show::picture_count);

// The show's picture buffers: each file must fit its slot's buffer whole.
inline constexpr std::array<size_t, show::picture_count> kPictureBudgets = [] {
  std::array<size_t, show::picture_count> sizes{};
  for (int i = 0; i < show::picture_count; ++i) sizes[i] = show::buffer_sizes[i];
  return sizes;
}();
inline constexpr size_t kSampleBufferBytes = show::buffer_sizes[show::picture_count];
static_assert(show::buffer_sizes[show::picture_count] == show::buffer_sizes[show::buffer_count - 1],
              "the three sample buffers are the same size");

// The D/A path loads a sample file from offset 32 without its last byte;
// the sound card path loads it from offset 26 with the terminator. Both must
// fit the 63,000-byte buffer, so the sound card path sets the tighter limit.
inline constexpr size_t kVoiceHeaderBytes = show::sb_sample_header_bytes;
inline constexpr size_t kDacSkipBytes = show::dac_sample_header_bytes;
inline constexpr size_t kMaxSampleFileDac = kSampleBufferBytes + kDacSkipBytes + 1;  // 63,033
inline constexpr size_t kMaxSampleFileCard = kSampleBufferBytes + kVoiceHeaderBytes;  // 63,026
inline constexpr size_t kMaxSamples = kMaxSampleFileCard - kDacSkipBytes - 1;         // 62,993

// The D/A path plays every sample at this rate whatever the file says.
inline constexpr uint32_t kDacRateHz = 8000;

}  // namespace authoring
