// A recording as a folder: every frame a PNG (frame-000000.png on), the
// sound one WAV (sound.wav), for tools that take pictures one by one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "recording/output.h"
#include "recording/plan.h"

namespace recording {

class FolderOutput final : public Output {
 public:
  FolderOutput() = default;
  ~FolderOutput() override;
  FolderOutput(const FolderOutput&) = delete;
  FolderOutput& operator=(const FolderOutput&) = delete;

  // Writes into the folder `dir` (there already and empty), named `name`
  // in messages.
  bool start(const std::string& dir, const std::string& name, Size size, std::string& error);
  bool frame(const uint8_t* rgb) override;
  bool sound(const int16_t* samples, size_t count) override;
  // Fills in the WAV header's sizes and closes it.
  bool finish() override;
  std::string error() const override { return error_; }

 private:
  bool put(const void* bytes, size_t count, off_t at = -1);
  bool failed(int error_number);

  std::string dir_;
  std::string name_;
  Size size_;
  int64_t frames_ = 0;
  int wav_fd_ = -1;
  uint64_t sound_bytes_ = 0;
  std::vector<uint8_t> bytes_;
  std::string error_;
};

std::string frame_file_name(int64_t index);
constexpr const char* kSoundFileName = "sound.wav";
// Whether the folder's files are only those a recording writes (so that
// --force may replace it).
bool holds_only_a_recording(const std::string& dir);

}  // namespace recording
