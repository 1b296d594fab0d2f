/*
 * Turns screens or ready-made RGB frames into one canvas of 0xRRGGBB pixels, has the encoder code
 * it, and writes the resulting bytes to a file descriptor in large pieces. start() must succeed
 * first, since it makes the canvas and the encoder. Time is kept only as a count of output frames,
 * converted to hundredths when a picture begins and when the recording ends. An fd_ of -1 means
 * not started, failed or finished, and further pictures are then refused.
 */
#include "recording/gif_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "recording/pending_output.h"

namespace recording {

namespace {
constexpr size_t kWriteBytes = 1 << 20;  // what is gathered before a write
}  // namespace

int64_t gif_time_cs(int64_t frame, Rate rate) {
  // Doubling both sides rounds to nearest in integers. At 70/1, frames 1, 2 and 3 give 270/140,
  // 470/140 and 670/140, so 1, 3 and 4: delays of 1, 2, 1. The 128 bits keep the product from
  // overflowing.
  const __int128 twice = static_cast<__int128>(frame) * 200 * rate.den;
  return static_cast<int64_t>((twice + rate.num) / (2 * static_cast<__int128>(rate.num)));
}

GifOutput::~GifOutput() {
  if (fd_ >= 0) ::close(fd_);
}

bool GifOutput::start(const std::string& path, const std::string& name, Size canvas, Rate rate,
                      std::string& error) {
  // Without O_CREAT, this fails unless the file exists.
  fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd_ < 0) {
    error = write_failure(name, errno);
    return false;
  }
  name_ = name;
  canvas_size_ = canvas;
  rate_ = rate;
  canvas_.assign(static_cast<size_t>(canvas.width) * canvas.height, 0);
  encoder_ = std::make_unique<GifEncoder>(canvas.width, canvas.height);
  encoder_->begin();
  return true;
}

bool GifOutput::screen(const pc::DisplaySnapshot& snapshot, int64_t copies) {
  media::RgbImage screen = pc::render_display(snapshot);
  // A screen like the last is the same canvas: the encoder holds it.
  if (screen.width == last_.width && screen.height == last_.height && screen.rgb == last_.rgb) return show(copies);
  const Placement p = place(pc::DisplaySize{screen.width, screen.height}, canvas_size_, Framing::Native);
  if (p != placement_) std::fill(canvas_.begin(), canvas_.end(), 0);  // the bars
  placement_ = p;
  // A 320-pixel-wide screen placed 640 wide gives 2: each pixel becomes a 2x2 block.
  const int factor = std::max(1, p.width / std::max(1, screen.width));
  std::vector<Rgb24> row(static_cast<size_t>(p.width));
  for (int y = 0; y < screen.height; ++y) {
    const uint8_t* c = &screen.rgb[static_cast<size_t>(y) * screen.width * 3];
    for (int x = 0; x < screen.width; ++x, c += 3)
      std::fill_n(&row[static_cast<size_t>(x) * factor], factor,
                  static_cast<Rgb24>(c[0]) << 16 | static_cast<Rgb24>(c[1]) << 8 | c[2]);
    for (int r = 0; r < factor; ++r)
      std::copy(row.begin(), row.end(), &canvas_[static_cast<size_t>(p.y + y * factor + r) * canvas_size_.width + p.x]);
  }
  last_ = std::move(screen);
  return show(copies);
}

bool GifOutput::frame(const uint8_t* rgb) {
  // The canvas no longer holds a screen, so the next screen() must draw even if it repeats the
  // last one.
  last_ = {};
  for (size_t i = 0; i < canvas_.size(); ++i, rgb += 3)
    canvas_[i] = static_cast<Rgb24>(rgb[0]) << 16 | static_cast<Rgb24>(rgb[1]) << 8 | rgb[2];
  return show(1);
}

bool GifOutput::show(int64_t copies) {
  if (fd_ < 0) return false;
  // The count before adding `copies` is where this picture begins; afterwards it is where the
  // picture ends, which finish() relies on.
  encoder_->show(canvas_.data(), gif_time_cs(frames_, rate_));
  frames_ += copies;
  return encoder_->bytes().size() < kWriteBytes || write_out();
}

bool GifOutput::write_out() {
  std::vector<uint8_t>& bytes = encoder_->bytes();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of nothing counts as a full disk, or the loop could spin forever.
    if (n <= 0) {
      error_ = write_failure(name_, n < 0 ? errno : ENOSPC);
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  bytes.clear();
  return true;
}

bool GifOutput::finish() {
  if (fd_ < 0) return false;
  encoder_->end(gif_time_cs(frames_, rate_));
  if (!write_out()) return false;
  const int closed = ::close(fd_);
  // Cleared even when close fails, so the destructor doesn't close the descriptor again.
  fd_ = -1;
  if (closed != 0) {
    error_ = write_failure(name_, errno);
    return false;
  }
  return true;
}

}  // namespace recording
