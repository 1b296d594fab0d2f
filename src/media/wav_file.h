// A mono 48 kHz 16-bit PCM WAV file, written as the frames come (the PC's
// mix, in the headless run and the recording's folder). The sizes in the
// header are filled in when the file is closed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace media {

class WavFile {
 public:
  // The PC's mix is 48 kHz; a host that writes it here checks that.
  static constexpr uint32_t kRateHz = 48'000;

  WavFile() = default;
  ~WavFile();
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  // False (with the reason in `error`) when the file cannot be made.
  bool open(const std::string& path, std::string& error);
  void frames(const int16_t* data, size_t count);
  // Writes the sizes and closes; false when any write failed.
  bool close(std::string& error);
  uint64_t frames_written() const { return frames_; }

 private:
  std::FILE* file_ = nullptr;
  uint64_t frames_ = 0;
  bool failed_ = false;
  bool too_long_ = false;
  std::vector<uint8_t> bytes_;
};

}  // namespace media
