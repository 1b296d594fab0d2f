// What the authoring commands take in is bounded before anything is
// allocated for it: a file is read no further than its command can use plus
// one byte, and only when it is a file (not /dev/zero, a folder or a FIFO; a
// sparse file of 4 GiB is refused by its length), and
// every size that a header claims is checked against these limits first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace authoring {

// A show file: no DOS memory block holds more than 65,535 bytes.
inline constexpr size_t kMostShowFileBytes = 0xFFFF;

// Pictures a user brings (PNG, JPEG): the file, each side, the whole, and
// what the JPEG decoder may take for itself (a progressive picture keeps
// all its coefficients).
inline constexpr size_t kMostImageFileBytes = size_t{128} << 20;
inline constexpr uint64_t kMostPictureSide = 16384;
inline constexpr uint64_t kMostPicturePixels = uint64_t{64} << 20;  // 64 megapixels
inline constexpr long kMostJpegDecoderBytes = 512L << 20;

// Sound, in and out: at most an hour.
inline constexpr uint64_t kMostSoundSeconds = 3600;

// Sounds a user brings (pack-sample): at most an hour, and at most an
// hour's frames at 48 kHz, so that the mono samples, the low-passed copy and
// the result stay well within memory; at rates whose low-pass and resampling
// take a bounded time (the filter grows with the rate).
inline constexpr uint64_t kMostSoundInputFrames = kMostSoundSeconds * 48000;
inline constexpr int kLeastSoundRateHz = 1000;
inline constexpr int kMostSoundRateHz = 384000;

// Voice files (unpack-sample) and the WAV made of one: at most an hour of
// sound in at most 256 MiB; an 8-bit voice file doubles on its way to
// 16 bits, so half that is read.
inline constexpr uint64_t kMostWavDataBytes = uint64_t{256} << 20;
inline constexpr size_t kMostVoiceFileBytes = size_t{128} << 20;

// Reads the whole file if it holds at most `most_bytes`; otherwise false
// with `error` saying so, having read at most one byte more. False with
// `error` set also when it cannot be opened or read, or is not a file (a
// folder, a device, a FIFO: files::read_whole). `error` begins with the
// path.
bool read_file(const std::filesystem::path& path, size_t most_bytes, std::vector<uint8_t>& out,
               std::string& error);

// False, with `error` naming the limit, for a picture that is too large to
// take in; a size from a header is checked here before any pixel is held.
bool picture_size_allowed(uint64_t width, uint64_t height, std::string& error);

}  // namespace authoring
