// A recording as a folder: every frame a PNG (frame-000000.png on), the
// sound one WAV (sound.wav), for tools that take pictures one by one.
#pragma once
#include <string>

#include "media/wav_file.h"
#include "recording/output.h"
#include "recording/plan.h"

namespace recording {

class FolderOutput final : public Output {
 public:
  // The folder is made when missing; one with files in it is refused.
  bool start(const std::string& dir, Size size, std::string& error);
  bool frame(const uint8_t* rgb) override;
  bool sound(const int16_t* samples, size_t count) override;
  bool finish() override;
  std::string error() const override { return error_; }

 private:
  std::string dir_;
  Size size_;
  int64_t frames_ = 0;
  media::WavFile wav_;
  std::string error_;
};

std::string frame_file_name(int64_t index);

}  // namespace recording
