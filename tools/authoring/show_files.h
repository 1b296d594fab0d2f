// The files of a show folder and the buffers the show loads them into.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace authoring {

inline constexpr const char* kDocumentFile = "kelvra.doc";
inline constexpr const char* kDriverFile = "CT-VOICE.DRV";
inline constexpr std::array<const char*, 8> kPictureFiles = {
    "kelvra.000", "kelvra.001", "kelvra.002", "kelvra.003",
    "kelvra.004", "kelvra.005", "kelvra.006", "kelvra.007"};
inline constexpr std::array<const char*, 3> kSampleFiles = {"kelvra.008", "kelvra.009", "kelvra.00a"};

// The show's picture buffers: each file must fit its slot's buffer whole.
inline constexpr std::array<size_t, 8> kPictureBudgets = {16000, 44000, 27000, 21000,
                                                          19000, 39000, 42000, 52000};
inline constexpr size_t kSampleBufferBytes = 63000;

// The D/A path loads a sample file from offset 32 without its last byte;
// the sound card path loads it from offset 26 with the terminator. Both must
// fit the 63,000-byte buffer, so the sound card path sets the tighter limit.
inline constexpr size_t kVoiceHeaderBytes = 26;
inline constexpr size_t kDacSkipBytes = 32;
inline constexpr size_t kMaxSampleFileDac = kSampleBufferBytes + 33;               // 63,033
inline constexpr size_t kMaxSampleFileCard = kSampleBufferBytes + kVoiceHeaderBytes;  // 63,026
inline constexpr size_t kMaxSamples = kMaxSampleFileCard - 33;                       // 62,993

// The D/A path plays every sample at this rate whatever the file says.
inline constexpr uint32_t kDacRateHz = 8000;

}  // namespace authoring
