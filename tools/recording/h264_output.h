// The Matroska recording's video, encoded here without loss on every core.
//
// One H.264 encoder cannot keep two cores busy on a lossless recording: its
// frame threads wait on one another's rows. So the frames are cut into runs
// of kRunFrames, each run begins with a picture of its own (an IDR, with
// the parameter sets), and the runs are dealt in turn to encoders on
// threads of their own, one thread each and no frame held back, which
// share nothing. Each encoder renders and scales its own screens. The runs'
// bytes go to ffmpeg in order, in an IVF stream whose frame numbers are the
// frames' exact times, and ffmpeg only puts them and the sound into the
// file.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recording/ffmpeg.h"
#include "recording/output.h"
#include "recording/plan.h"

namespace recording {

// 1.8 s of the VGA's frames: a player can seek to any run's start.
constexpr int64_t kRunFrames = 128;
constexpr int kMostEncoders = 8;

// The encoders a recording uses on a machine with `cores` cores.
int encoder_count(unsigned cores);

class H264Output final : public Output {
 public:
  H264Output();
  ~H264Output() override;
  H264Output(const H264Output&) = delete;
  H264Output& operator=(const H264Output&) = delete;

  // Opens `encoders` encoders for `settings` (frames of settings.size,
  // screens placed by `framing`) and starts ffmpeg (`program`) to write
  // the file; false with the reason.
  bool start(const std::string& program, const EncodeSettings& settings, Framing framing, int encoders,
             std::string& error);

  bool takes_screens() const override { return true; }
  bool screen(const pc::DisplaySnapshot& snapshot, int64_t copies) override;
  bool frame(const uint8_t* rgb) override;
  bool sound(const int16_t* samples, size_t count) override;
  bool finish() override;
  std::string error() const override;

 private:
  // A frame to encode: a screen to render and scale, or a frame already made.
  struct Item {
    int64_t index = 0;
    std::shared_ptr<const pc::DisplaySnapshot> screen;
    std::shared_ptr<const std::vector<uint8_t>> rgb;
  };
  struct Encoder;

  bool enqueue(Item item);
  void encode_runs(Encoder& encoder);
  void write_runs();
  // Stops every thread (`failure`: why, when it is one).
  void fail(const std::string& failure);
  void stop_threads();

  EncodeSettings settings_;
  Framing framing_ = Framing::Aspect4x3;
  FfmpegOutput ffmpeg_;
  std::vector<std::unique_ptr<Encoder>> encoders_;
  std::thread writer_;
  int64_t next_index_ = 0;  // the next frame's number

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int64_t, std::vector<uint8_t>> done_;  // runs encoded, not yet written
  int64_t written_runs_ = 0;
  int encoders_running_ = 0;
  bool ending_ = false;   // no more frames will come
  bool stopped_ = false;  // a failure or an abandoned output: every thread goes
  std::string error_;
};

}  // namespace recording
