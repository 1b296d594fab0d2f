#include "media/wav_file.h"

#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

namespace media {

namespace {

constexpr uint32_t kHeaderBytes = 44;
// The RIFF sizes are 32 bits: about 12 hours of 48 kHz mono 16-bit.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytes;

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}

void make_header(uint8_t* h, uint32_t data_bytes) {
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own tag and size field, so 44 - 8 = 36 header bytes count;
  // kMaxDataBytes keeps the sum within 32 bits.
  put32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);  // PCM
  put16(h + 22, 1);  // mono
  put32(h + 24, WavFile::kRateHz);
  put32(h + 28, WavFile::kRateHz * 2);
  put16(h + 32, 2);
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data_bytes);
}

}  // namespace

// A WAV file that was never closed is not put in place.
WavFile::~WavFile() = default;

bool WavFile::open(const std::string& path, std::string& error) {
  if (!out_.open(path, error, /*streams=*/true)) return false;
  uint8_t header[kHeaderBytes];
  make_header(header, 0);
  failed_ = !out_.write(std::span<const uint8_t>(header, sizeof header));
  frames_ = 0;
  too_long_ = false;
  return true;
}

void WavFile::frames(const int16_t* data, size_t count) {
  if (!out_.is_open() || failed_) return;
  if ((frames_ + count) * 2 > kMaxDataBytes) {
    too_long_ = true;
    count = static_cast<size_t>(kMaxDataBytes / 2 - frames_);
  }
  // Little-endian whatever the host.
  bytes_.resize(count * 2);
  std::vector<uint8_t>& bytes = bytes_;
  for (size_t i = 0; i < count; ++i) put16(&bytes[2 * i], static_cast<uint16_t>(data[i]));
  if (!out_.write(bytes)) failed_ = true;
  frames_ += count;
}

bool WavFile::close(std::string& error) {
  if (!out_.is_open()) return true;
  uint8_t header[kHeaderBytes];
  make_header(header, static_cast<uint32_t>(frames_ * 2));
  // The header's sizes go over its first bytes; a write that failed before
  // is found at commit, with the system's reason.
  if (!failed_ && std::fseek(out_.stream(), 0, SEEK_SET) != 0) {
    error = "cannot write " + out_.target().string() + ": " + files::system_reason(errno);
    out_.abandon();
    return false;
  }
  if (!failed_) out_.write(std::span<const uint8_t>(header, sizeof header));
  if (!out_.commit(error)) return false;
  if (too_long_) {
    // Whole, and said to be cut.
    error = out_.target().string() + ": the run was longer than a WAV file holds; the sound was cut at 12 hours";
    return false;
  }
  return true;
}

}  // namespace media
