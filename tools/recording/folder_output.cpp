#include "recording/folder_output.h"

#include <cstdio>
#include <filesystem>

#include "media/png.h"

namespace recording {

std::string frame_file_name(int64_t index) {
  char name[40];
  std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(index));
  return name;
}

bool FolderOutput::start(const std::string& dir, Size size, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(dir, ec)) {
    if (!fs::is_directory(dir, ec)) return error = dir + " exists and is not a folder", false;
    if (!fs::is_empty(dir, ec)) return error = dir + " is not empty: name a new or empty folder", false;
  } else if (!fs::create_directories(dir, ec)) {
    return error = "cannot make the folder " + dir + ": " + ec.message(), false;
  }
  dir_ = dir;
  size_ = size;
  return wav_.open((fs::path(dir) / "sound.wav").string(), error);
}

bool FolderOutput::frame(const uint8_t* rgb) {
  media::RgbImage image;
  image.width = size_.width;
  image.height = size_.height;
  image.rgb.assign(rgb, rgb + static_cast<size_t>(size_.width) * size_.height * 3);
  const std::string path = (std::filesystem::path(dir_) / frame_file_name(frames_)).string();
  if (!media::write_png(path, image, &error_)) return false;
  ++frames_;
  return true;
}

bool FolderOutput::sound(const int16_t* samples, size_t count) {
  wav_.frames(samples, count);
  return true;
}

bool FolderOutput::finish() {
  std::string error;
  if (!wav_.close(error)) {
    error_ = "the sound is incomplete: " + error;
    return false;
  }
  return true;
}

}  // namespace recording
