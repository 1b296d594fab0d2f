// Where a recording's frames and sound go: an encoder, or a folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/display.h"

namespace recording {

class Output {
 public:
  virtual ~Output() = default;
  // One frame of the recording's size, RGB, rows top to bottom. False when
  // it could not be written; error() says why.
  virtual bool frame(const uint8_t* rgb) = 0;
  // 48 kHz mono samples following the last ones.
  virtual bool sound(const int16_t* samples, size_t count) = 0;
  // Ends the file. False when it is incomplete; error() says why.
  virtual bool finish() = 0;
  virtual std::string error() const = 0;

  // An output that renders and scales the screens itself (on threads of its
  // own) takes them as the VGA shows them instead of frames: `copies`
  // frames of this screen, following the last ones.
  virtual bool takes_screens() const { return false; }
  virtual bool screen(const pc::DisplaySnapshot& /*snapshot*/, int64_t /*copies*/) { return false; }
};

}  // namespace recording
