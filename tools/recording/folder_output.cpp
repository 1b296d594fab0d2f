/*
 * Writes numbered PNG pictures and a running WAV file into a folder that must already exist.
 * start() opens the WAV with a placeholder header, sound() appends samples behind it, and finish()
 * goes back to fill in the sizes and closes it. Pictures share no file with the sound, so frame()
 * and sound() may be called in any order between the two. Paths are built from dir_, while error
 * messages show name_ instead.
 */
#include "recording/folder_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "media/png.h"
#include "pc/audio/mixer.h"
#include "recording/pending_output.h"

namespace recording {

namespace {

constexpr size_t kWavHeaderBytes = 44;
// The RIFF sizes are 32 bits: about 12 hours of 48 kHz mono 16-bit.
constexpr uint64_t kMostSoundBytes = 0xFFFFFFFFull - kWavHeaderBytes;

// Lowest byte first, by shifts, so the host's byte order doesn't matter: 0x1234 in 2 bytes becomes
// 34 12.
void put_le(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A mono 48 kHz 16-bit PCM WAV header for `data_bytes` of samples.
void wav_header(uint8_t* h, uint32_t data_bytes) {
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own 8-byte chunk head: 44 - 8 = 36 bytes of header, then the
  // samples. kMostSoundBytes keeps this sum within 32 bits.
  put_le(h + 4, 36 + data_bytes, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_le(h + 16, 16, 4);
  put_le(h + 20, 1, 2);  // PCM
  put_le(h + 22, 1, 2);  // mono
  put_le(h + 24, static_cast<uint32_t>(pc::audio::kOutputRateHz), 4);
  // Bytes per second, at 2 bytes a sample: 48000 * 2 = 96000.
  put_le(h + 28, static_cast<uint32_t>(pc::audio::kOutputRateHz * 2), 4);
  put_le(h + 32, 2, 2);
  put_le(h + 34, 16, 2);
  std::memcpy(h + 36, "data", 4);
  put_le(h + 40, data_bytes, 4);
}

}  // namespace

std::string frame_file_name(int64_t index) {
  char name[40];
  std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(index));
  return name;
}

bool holds_only_a_recording(const std::string& dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // 16 is the length of "frame-000000.png"; longer names pass because an index past 999999 takes
    // more digits. The first non-digit after "frame-" has to be the dot of ".png", so
    // "frame-00000a.png" is refused.
    const bool frame = name.size() >= 16 && name.rfind("frame-", 0) == 0 &&
                       name.compare(name.size() - 4, 4, ".png") == 0 &&
                       name.find_first_not_of("0123456789", 6) == name.size() - 4;
    if (!(frame || name == kSoundFileName) || !entry.is_regular_file(ec)) return false;
  }
  // An empty folder passes; one that can't be opened skips the loop and fails here.
  return !ec;
}

FolderOutput::~FolderOutput() {
  if (wav_fd_ >= 0) ::close(wav_fd_);
}

bool FolderOutput::start(const std::string& dir, const std::string& name, Size size, std::string& error) {
  dir_ = dir;
  name_ = name;
  size_ = size;
  const std::string wav = (std::filesystem::path(dir) / kSoundFileName).string();
  wav_fd_ = ::open(wav.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  uint8_t header[kWavHeaderBytes];
  // Holds the first 44 bytes so that samples land after them; the sizes stay zero until finish().
  wav_header(header, 0);
  if (wav_fd_ < 0 || !put(header, sizeof header)) {
    error = write_failure((std::filesystem::path(name) / kSoundFileName).string(), errno);
    return false;
  }
  return true;
}

bool FolderOutput::failed(int error_number) {
  error_ = write_failure((std::filesystem::path(name_) / kSoundFileName).string(), error_number);
  return false;
}

// With `at` negative, bytes go to the file's current position; otherwise to that offset, leaving
// the position alone. Loops because a write may take just part of the bytes. On failure the reason
// is in errno.
bool FolderOutput::put(const void* bytes, size_t count, off_t at) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t n = at >= 0 ? ::pwrite(wav_fd_, p, count, at) : ::write(wav_fd_, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of nothing sets no errno, so one is supplied for the message.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    count -= static_cast<size_t>(n);
    if (at >= 0) at += n;
  }
  return true;
}

bool FolderOutput::frame(const uint8_t* rgb) {
  media::RgbImage image;
  image.width = size_.width;
  image.height = size_.height;
  image.rgb.assign(rgb, rgb + static_cast<size_t>(size_.width) * size_.height * 3);
  const std::string file = frame_file_name(frames_);
  std::string why;
  // Inside the hidden folder, put in place whole with it: a frame of many
  // is not synced on its own.
  if (!media::write_png((std::filesystem::path(dir_) / file).string(), image, &why, /*replace=*/true,
                        /*sync=*/false)) {
    // The reason without the hidden folder's name.
    const auto colon = why.rfind(": ");
    error_ = "cannot write " + (std::filesystem::path(name_) / file).string() +
             (colon == std::string::npos ? ": " + why : why.substr(colon));
    return false;
  }
  // Counted after success, so the numbers have no gaps.
  ++frames_;
  return true;
}

bool FolderOutput::sound(const int16_t* samples, size_t count) {
  if (wav_fd_ < 0) return false;
  // Checked before writing, so a refused block leaves the file and its count as they were.
  if (sound_bytes_ + count * 2 > kMostSoundBytes) {
    error_ = "the recording is longer than a WAV file holds (12 hours): record it in parts with --from and --to";
    return false;
  }
  // Little-endian whatever the host.
  bytes_.resize(count * 2);
  for (size_t i = 0; i < count; ++i) put_le(&bytes_[2 * i], static_cast<uint16_t>(samples[i]), 2);
  if (!put(bytes_.data(), bytes_.size())) return failed(errno);
  sound_bytes_ += bytes_.size();
  return true;
}

bool FolderOutput::finish() {
  if (wav_fd_ < 0) return false;
  uint8_t header[kWavHeaderBytes];
  wav_header(header, static_cast<uint32_t>(sound_bytes_));
  const bool written = put(header, sizeof header, 0);
  // Saved at once, since close() may overwrite errno.
  const int why = errno;
  const int closed = ::close(wav_fd_);
  wav_fd_ = -1;
  if (!written) return failed(why);
  if (closed != 0) return failed(errno);
  return true;
}

}  // namespace recording
