// A mono 48 kHz 16-bit PCM WAV file, written as the frames come (the PC's
// mix, in the headless run and the recording's folder). It is written beside
// its place (files::WholeFileWriter); the sizes in the header are filled in
// when it is closed, and only then is it put in place: a run that ends
// otherwise leaves no WAV whose header says nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/whole_file.h"

namespace media {

class WavFile {
 public:
  // The PC's mix is 48 kHz; a host that writes it here checks that.
  static constexpr uint32_t kRateHz = 48'000;

  WavFile() = default;
  ~WavFile();
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  // False (with the reason in `error`) when the file cannot be made. A pipe
  // or a device there is written into (files::WholeFileWriter's streams).
  bool open(const std::string& path, std::string& error);
  void frames(const int16_t* data, size_t count);
  // Writes the sizes, closes and puts the file in place; false with one
  // line naming the file and the system's reason when any write failed, and
  // then nothing is put there.
  bool close(std::string& error);
  // Leaves the file unwritten: what was at its place stays as it was.
  void abandon() { out_.abandon(); }
  uint64_t frames_written() const { return frames_; }

 private:
  files::WholeFileWriter out_;
  uint64_t frames_ = 0;
  bool failed_ = false;
  bool too_long_ = false;
  std::vector<uint8_t> bytes_;
};

}  // namespace media
