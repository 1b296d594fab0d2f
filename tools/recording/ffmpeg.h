// The recording's encoder: Debian's ffmpeg command, fed the video (raw RGB
// frames, or H.264 made here in an IVF stream) and 16-bit PCM through two
// pipes of its own (file descriptors 3 and 4), so no frame ever touches the
// disk. Its arguments are made here, never by a
// shell, and the output's name is passed as a file: URL so that no name can
// be read as an option or another protocol.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recording/output.h"
#include "recording/plan.h"

namespace recording {

// What the video pipe carries: raw frames for ffmpeg to encode, or H.264
// already encoded without loss (the Matroska file's), which ffmpeg only
// puts into the file.
enum class VideoInput { RawRgb, H264Ivf };

struct EncodeSettings {
  Container container = Container::Matroska;
  VideoInput video = VideoInput::RawRgb;
  Size size;
  Rate rate = kVgaRate;
  std::string out_path;  // absolute
};

constexpr int kVideoFd = 3;
constexpr int kSoundFd = 4;

// Whether the container carries the sound (a GIF has none).
bool has_sound(Container container);

// The IVF stream that carries H.264 to ffmpeg: a 32-byte header, then each
// frame's bytes after its length and its number (the frame's time in units
// of 1 / rate), so that ffmpeg stamps frame j at exactly j / rate.
std::vector<uint8_t> ivf_header(Size size, Rate rate);
void append_ivf_frame(std::vector<uint8_t>& out, int64_t index, const uint8_t* bytes, size_t count);

// ffmpeg's argument list after the program's name.
std::vector<std::string> ffmpeg_arguments(const EncodeSettings& settings);

// The ffmpeg on PATH, or "" when there is none.
std::string find_ffmpeg();

// Writes blocks to a pipe on a thread of its own, so that a pipe its
// reader is not reading at the moment never holds up the other pipe (ffmpeg
// takes its inputs in an order of its own). Holds at most `most_bytes` in
// its queue; push() waits while more is queued.
//
// With `by_reference`, blocks go into the pipe as references to their pages
// (vmsplice) instead of copies: the reader's read is then the only copy. A
// block so given is not refilled until the reader has certainly taken it
// (the pipe's whole capacity has gone in after it), and none is freed
// before the reader has taken everything or gone.
class PipeWriter {
 public:
  PipeWriter(int fd, size_t most_bytes, bool by_reference = false);
  ~PipeWriter();
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;

  // A buffer to fill and push (one written before, when there is one).
  std::vector<uint8_t> buffer();
  // False once a write has failed.
  bool push(std::vector<uint8_t> block);
  // No more blocks: what is queued is written, then the pipe is closed.
  void end();
  // end(), and waits for it; false when a write failed, with the system's
  // error number in `error_number`.
  bool close(int& error_number);

 private:
  void run();
  // Writes all of `block`; the system's error number, or 0. `referenced`:
  // some of it went into the pipe by reference.
  int put(const std::vector<uint8_t>& block, bool& referenced);
  // Blocks given by reference that the reader has certainly taken go back
  // to the spares (mutex_ held).
  void release_taken();
  void wait_until_read();

  int fd_;
  size_t most_bytes_;
  bool by_reference_;
  size_t pipe_bytes_ = 0;  // the pipe's capacity
  // Given by reference and perhaps not yet read, with the bytes given when
  // each was complete.
  std::deque<std::pair<std::vector<uint8_t>, uint64_t>> in_pipe_;
  uint64_t given_bytes_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<uint8_t>> queue_;
  std::vector<std::vector<uint8_t>> spare_;
  size_t queued_bytes_ = 0;
  bool closing_ = false;
  int failed_ = 0;  // errno of the failed write
  std::thread thread_;
};

class FfmpegOutput final : public Output {
 public:
  FfmpegOutput() = default;
  ~FfmpegOutput() override;
  FfmpegOutput(const FfmpegOutput&) = delete;
  FfmpegOutput& operator=(const FfmpegOutput&) = delete;

  // Starts `program` (an ffmpeg) for `settings`; false with the reason.
  bool start(const std::string& program, const EncodeSettings& settings, std::string& error);
  bool frame(const uint8_t* rgb) override;
  bool sound(const int16_t* samples, size_t count) override;
  bool finish() override;
  std::string error() const override;
  // Encoded video (VideoInput::H264Ivf) for the video pipe, in order.
  bool video_bytes(std::vector<uint8_t> block);
  // Tells ffmpeg to go, so that nothing waits on its pipes any longer; the
  // output is then stopped, not finished.
  void abandon();

 private:
  bool close_pipes();
  void stop();
  void writing_failed(int error_number);

  EncodeSettings settings_;
  size_t frame_bytes_ = 0;
  std::unique_ptr<PipeWriter> video_;
  std::unique_ptr<PipeWriter> sound_;
  int pid_ = -1;
  int log_fd_ = -1;
  std::thread log_reader_;
  std::string log_;  // the tail of what ffmpeg said
  std::atomic<bool> reported_error_{false};  // it said something: an error
  // The video and the sound may be written from two threads.
  mutable std::mutex error_mutex_;
  std::string error_;
};

}  // namespace recording
