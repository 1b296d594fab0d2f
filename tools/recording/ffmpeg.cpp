#include "recording/ffmpeg.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "recording/interrupts.h"

extern char** environ;

namespace recording {

namespace {

constexpr size_t kLogTail = 4000;
constexpr int kPipeBytes = 1 << 20;  // a pipe's size, where the system allows it
constexpr int kFirstFreeFd = 10;     // above any descriptor the child is given

std::string rate_text(Rate r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The last lines ffmpeg wrote, as one line.
std::string last_words(const std::string& log) {
  std::string text = log;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const auto cut = text.rfind('\n', text.size() > 300 ? text.size() - 300 : 0);
  if (text.size() > 300 && cut != std::string::npos) text = text.substr(cut + 1);
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

constexpr int kQueuedFrames = 4;                  // the emulation's lead over the video pipe
constexpr size_t kMostQueuedSound = 64u << 20;    // far beyond any lead ffmpeg keeps
constexpr size_t kMostQueuedEncoded = 16u << 20;  // a few runs of encoded frames

}  // namespace

PipeWriter::PipeWriter(int fd, size_t most_bytes, bool by_reference)
    : fd_(fd), most_bytes_(most_bytes), by_reference_(by_reference) {
  const int capacity = ::fcntl(fd_, F_GETPIPE_SZ);
  if (capacity <= 0) by_reference_ = false;  // not a pipe: copies
  pipe_bytes_ = capacity > 0 ? static_cast<size_t>(capacity) : 0;
  thread_ = std::thread([this] { run(); });
}

PipeWriter::~PipeWriter() {
  int ignored;
  close(ignored);
}

std::vector<uint8_t> PipeWriter::buffer() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (spare_.empty()) return {};
  std::vector<uint8_t> b = std::move(spare_.back());
  spare_.pop_back();
  return b;
}

bool PipeWriter::push(std::vector<uint8_t> block) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return failed_ || queued_bytes_ == 0 || queued_bytes_ + block.size() <= most_bytes_; });
  if (failed_) return false;
  queued_bytes_ += block.size();
  queue_.push_back(std::move(block));
  changed_.notify_all();
  return true;
}

void PipeWriter::run() {
  for (;;) {
    std::vector<uint8_t> block;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
      if (queue_.empty()) break;
      block = std::move(queue_.front());
      queue_.pop_front();
    }
    bool referenced = false;
    const int error_number = put(block, referenced);
    std::lock_guard<std::mutex> lock(mutex_);
    queued_bytes_ -= block.size();
    if (error_number) {
      failed_ = error_number;
      queue_.clear();
      queued_bytes_ = 0;
    } else if (referenced) {
      given_bytes_ += block.size();
      in_pipe_.emplace_back(std::move(block), given_bytes_);
      release_taken();
    } else if (spare_.size() < kQueuedFrames) {
      spare_.push_back(std::move(block));
    }
    changed_.notify_all();
    if (failed_) break;
  }
  // The end of this stream, whatever the other pipe's writer is doing: the
  // reader may wait for it before it reads on from the other.
  if (!failed_) wait_until_read();
  ::close(fd_);
  fd_ = -1;
}

int PipeWriter::put(const std::vector<uint8_t>& block, bool& referenced) {
  const uint8_t* p = block.data();
  size_t left = block.size();
  while (left > 0) {
    ssize_t n;
    if (by_reference_) {
      iovec part{const_cast<uint8_t*>(p), left};
      n = ::vmsplice(fd_, &part, 1, 0);
      if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
        by_reference_ = false;  // a system without it: copies from here on
        continue;
      }
    } else {
      n = ::write(fd_, p, left);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EPIPE;
    referenced |= by_reference_;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// The pipe never holds more than its capacity, so a block followed by that
// much has been read out of it whole.
void PipeWriter::release_taken() {
  while (!in_pipe_.empty() && given_bytes_ - in_pipe_.front().second >= pipe_bytes_) {
    if (spare_.size() < kQueuedFrames) spare_.push_back(std::move(in_pipe_.front().first));
    in_pipe_.pop_front();
  }
}

// Before the blocks still in the pipe are freed: until the reader has read
// them, or has gone (then nothing will read them).
void PipeWriter::wait_until_read() {
  if (in_pipe_.empty() || fd_ < 0) return;
  for (;;) {
    int unread = 0;
    if (::ioctl(fd_, FIONREAD, &unread) != 0 || unread == 0) return;
    pollfd p{fd_, 0, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP))) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void PipeWriter::end() {
  std::lock_guard<std::mutex> lock(mutex_);
  closing_ = true;
  changed_.notify_all();
}

bool PipeWriter::close(int& error_number) {
  end();
  if (thread_.joinable()) thread_.join();
  in_pipe_.clear();
  error_number = failed_;
  return failed_ == 0;
}

bool has_sound(Container container) { return container != Container::Gif; }

namespace {

void put_le(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> ivf_header(Size size, Rate rate) {
  std::vector<uint8_t> h = {'D', 'K', 'I', 'F'};
  put_le(h, 0, 2);   // version
  put_le(h, 32, 2);  // header bytes
  for (char c : {'H', '2', '6', '4'}) h.push_back(static_cast<uint8_t>(c));
  put_le(h, static_cast<uint64_t>(size.width), 2);
  put_le(h, static_cast<uint64_t>(size.height), 2);
  // The time base as frames per second: rate.num / rate.den.
  put_le(h, static_cast<uint64_t>(rate.num), 4);
  put_le(h, static_cast<uint64_t>(rate.den), 4);
  put_le(h, 0, 4);  // the frame count, not known while the show runs
  put_le(h, 0, 4);
  return h;
}

void append_ivf_frame(std::vector<uint8_t>& out, int64_t index, const uint8_t* bytes, size_t count) {
  put_le(out, count, 4);
  put_le(out, static_cast<uint64_t>(index), 8);
  out.insert(out.end(), bytes, bytes + count);
}

std::vector<std::string> ffmpeg_arguments(const EncodeSettings& s) {
  const std::string size = std::to_string(s.size.width) + "x" + std::to_string(s.size.height);
  std::vector<std::string> a = {"-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y"};
  if (s.video == VideoInput::H264Ivf) {
    // The stream's header names the size and the rate; the first frame's
    // parameter sets are all ffmpeg needs to read before it starts.
    for (const char* arg : {"-f", "ivf", "-thread_queue_size", "64"}) a.push_back(arg);
  } else {
    // Both inputs are raw, so nothing needs to be probed; reading little
    // before starting keeps either pipe from waiting on the other.
    a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", size, "-framerate", rate_text(s.rate),
                       "-probesize", "32", "-analyzeduration", "0", "-thread_queue_size", "64"});
  }
  a.push_back("-i");
  a.push_back("pipe:" + std::to_string(kVideoFd));
  if (has_sound(s.container)) {
    for (const char* arg : {"-f", "s16le", "-ar", "48000", "-ac", "1", "-probesize", "32", "-analyzeduration", "0",
                            "-thread_queue_size", "1024"})
      a.push_back(arg);
    a.push_back("-i");
    a.push_back("pipe:" + std::to_string(kSoundFd));
    for (const char* arg : {"-map", "0:v", "-map", "1:a"}) a.push_back(arg);
  }
  std::vector<const char*> codec;
  const char* format = "";
  switch (s.container) {
    case Container::Matroska:
      // H.264 without loss, in RGB itself: every pixel comes back exactly.
      // Made here when it comes encoded, then only put into the file.
      if (s.video == VideoInput::H264Ivf)
        codec = {"-c:v", "copy", "-c:a", "flac"};
      else
        codec = {"-c:v", "libx264rgb", "-preset", "ultrafast", "-qp", "0", "-c:a", "flac"};
      format = "matroska";
      break;
    case Container::Mp4:
      // What every player takes: 4:2:0 at a near-lossless quality.
      codec = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "4", "-pix_fmt", "yuv420p",
               "-vf", "scale=out_color_matrix=bt709:out_range=tv", "-color_primaries", "bt709",
               "-color_trc", "bt709", "-colorspace", "bt709", "-c:a", "aac", "-b:a", "160k",
               "-movflags", "+faststart"};
      format = "mp4";
      break;
    case Container::WebM:
      codec = {"-c:v", "libvpx-vp9", "-lossless", "1", "-pix_fmt", "gbrp", "-deadline", "realtime",
               "-cpu-used", "8", "-row-mt", "1", "-c:a", "libopus", "-b:a", "128k"};
      format = "webm";
      break;
    case Container::Gif:  // made here (recording/gif.h)
    case Container::Folder:
      break;
  }
  for (const char* arg : codec) a.push_back(arg);
  a.push_back("-f");
  a.push_back(format);
  a.push_back("file:" + s.out_path);
  return a;
}

std::string find_ffmpeg() {
  const char* path = std::getenv("PATH");
  if (!path) return "";
  const std::string dirs = path;
  size_t begin = 0;
  while (begin <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', begin), dirs.size());
    const std::string dir = dirs.substr(begin, end - begin);
    begin = end + 1;
    if (dir.empty() || dir[0] != '/') continue;  // never a program from the current folder
    const std::string candidate = dir + "/ffmpeg";
    struct stat st{};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

namespace {

// ffmpeg with standard input and output on /dev/null, its messages into
// `log_fd`, the frames and the sound on their own descriptors, and SIGPIPE
// as it comes by default whatever ours is. In a process group of its own:
// a terminal's Ctrl-C is the recording's to answer (it finishes the file
// itself), not ffmpeg's. posix_spawn's status.
int spawn_ffmpeg(const std::string& program, const EncodeSettings& settings, int log_fd, int video_fd,
                 int sound_fd, pid_t& pid) {
  std::vector<std::string> args = ffmpeg_arguments(settings);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
  posix_spawn_file_actions_adddup2(&actions, video_fd, kVideoFd);
  if (sound_fd >= 0) posix_spawn_file_actions_adddup2(&actions, sound_fd, kSoundFd);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return spawned;
}

}  // namespace

FfmpegOutput::~FfmpegOutput() { stop(); }

bool FfmpegOutput::start(const std::string& program, const EncodeSettings& settings, std::string& error) {
  settings_ = settings;
  frame_bytes_ = static_cast<size_t>(settings.size.width) * settings.size.height * 3;
  int video[2], sound[2] = {-1, -1}, log[2];
  if (::pipe2(video, O_CLOEXEC) != 0) return error = std::string("no pipe: ") + std::strerror(errno), false;
  if (has_sound(settings.container) && ::pipe2(sound, O_CLOEXEC) != 0) {
    error = std::string("no pipe: ") + std::strerror(errno);
    ::close(video[0]), ::close(video[1]);
    return false;
  }
  if (::pipe2(log, O_CLOEXEC) != 0) {
    error = std::string("no pipe: ") + std::strerror(errno);
    for (int fd : {video[0], video[1], sound[0], sound[1]})
      if (fd >= 0) ::close(fd);
    return false;
  }
  // Room for a few frames and seconds of sound in each pipe, so that the
  // two streams need not be taken in lockstep.
  ::fcntl(video[1], F_SETPIPE_SZ, kPipeBytes);
  if (sound[1] >= 0) ::fcntl(sound[1], F_SETPIPE_SZ, kPipeBytes);
  // The child's ends, above 3 and 4, so that handing them over cannot
  // overwrite one with the other.
  int video_child = ::fcntl(video[0], F_DUPFD_CLOEXEC, kFirstFreeFd);
  int sound_child = sound[0] >= 0 ? ::fcntl(sound[0], F_DUPFD_CLOEXEC, kFirstFreeFd) : -1;
  ::close(video[0]);
  if (sound[0] >= 0) ::close(sound[0]);

  pid_t pid = -1;
  const int spawned = spawn_ffmpeg(program, settings, log[1], video_child, sound_child, pid);
  close_fd(video_child);
  close_fd(sound_child);
  ::close(log[1]);
  if (spawned != 0) {
    error = "cannot start " + program + ": " + std::strerror(spawned);
    ::close(video[1]);
    if (sound[1] >= 0) ::close(sound[1]);
    ::close(log[0]);
    return false;
  }
  pid_ = pid;
  Interrupts::set_encoder(pid_);
  if (settings.video == VideoInput::H264Ivf)
    video_ = std::make_unique<PipeWriter>(video[1], kMostQueuedEncoded);
  else
    video_ = std::make_unique<PipeWriter>(video[1], kQueuedFrames * frame_bytes_, true);
  if (sound[1] >= 0) sound_ = std::make_unique<PipeWriter>(sound[1], kMostQueuedSound);
  log_fd_ = log[0];
  log_reader_ = std::thread([this, pid] {
    char buf[1024];
    for (;;) {
      const ssize_t n = ::read(log_fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      log_.append(buf, static_cast<size_t>(n));
      if (log_.size() > 2 * kLogTail) log_.erase(0, log_.size() - kLogTail);
      // ffmpeg speaks only of errors. After one it may stop reading one
      // pipe and wait on the other for ever (a full disk under an .mp4):
      // it is ended, and the recording fails with its words.
      if (log_.find('\n') != std::string::npos && !reported_error_.exchange(true)) ::kill(pid, SIGKILL);
    }
  });
  return true;
}

std::string FfmpegOutput::error() const {
  std::lock_guard<std::mutex> lock(error_mutex_);
  return error_;
}

void FfmpegOutput::writing_failed(int error_number) {
  std::lock_guard<std::mutex> lock(error_mutex_);
  if (error_.empty())
    error_ = std::string("ffmpeg stopped taking the recording (") + std::strerror(error_number) + ")";
}

bool FfmpegOutput::frame(const uint8_t* rgb) {
  if (!video_) return false;
  std::vector<uint8_t> block = video_->buffer();
  block.assign(rgb, rgb + frame_bytes_);
  if (video_->push(std::move(block))) return true;
  writing_failed(EPIPE);
  return false;
}

bool FfmpegOutput::video_bytes(std::vector<uint8_t> block) {
  if (!video_) return false;
  if (video_->push(std::move(block))) return true;
  writing_failed(EPIPE);
  return false;
}

void FfmpegOutput::abandon() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

bool FfmpegOutput::sound(const int16_t* samples, size_t count) {
  if (!sound_) return true;  // a GIF: no sound
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the pipe carries s16le as it is in memory");
  const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
  if (sound_->push(std::vector<uint8_t>(bytes, bytes + count * sizeof(int16_t)))) return true;
  writing_failed(EPIPE);
  return false;
}

bool FfmpegOutput::close_pipes() {
  // Both streams end at once: ffmpeg may wait for the end of either before
  // it reads the rest of the other.
  for (auto* writer : {&video_, &sound_})
    if (*writer) (*writer)->end();
  bool ok = true;
  for (auto* writer : {&video_, &sound_}) {
    if (!*writer) continue;
    int error_number = 0;
    if (!(*writer)->close(error_number)) {
      writing_failed(error_number);
      ok = false;
    }
    writer->reset();
  }
  return ok;
}

// Ends an encoder that was not finished: it is told to go first, so that
// nothing waits on a pipe it no longer reads.
void FfmpegOutput::stop() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
  close_pipes();
  if (pid_ > 0) {
    ::waitpid(pid_, nullptr, 0);
    Interrupts::set_encoder(0);
    pid_ = -1;
  }
  if (log_reader_.joinable()) log_reader_.join();
  close_fd(log_fd_);
}

bool FfmpegOutput::finish() {
  if (pid_ <= 0) return false;  // never started, or finished already
  close_pipes();  // the end of both streams: ffmpeg writes out the file and ends
  int status = 0;
  pid_t waited;
  // A second signal kills it while it writes the file out, too.
  do waited = ::waitpid(pid_, &status, 0);
  while (waited < 0 && errno == EINTR);
  Interrupts::set_encoder(0);
  pid_ = -1;
  if (log_reader_.joinable()) log_reader_.join();
  close_fd(log_fd_);
  const bool ok = waited >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !reported_error_;
  std::lock_guard<std::mutex> lock(error_mutex_);
  if (ok && error_.empty()) return true;
  // Ended here for an error it reported, its words alone say why.
  std::string why = "ffmpeg failed";
  if (!reported_error_) {
    if (!error_.empty()) why = error_;
    if (waited >= 0 && WIFEXITED(status) && WEXITSTATUS(status) != 0)
      why += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    else if (waited >= 0 && WIFSIGNALED(status))
      why += " (killed by signal " + std::to_string(WTERMSIG(status)) + ")";
  }
  const std::string said = last_words(log_);
  if (!said.empty()) why += ": " + said;
  error_ = why;
  return false;
}

}  // namespace recording
