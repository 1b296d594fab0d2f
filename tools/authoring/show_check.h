// Everything a show folder must hold for the show to play as intended, on
// the D/A converter path and on the sound card path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace authoring {

enum class SoundPath { Every, Dac, Card };
const char* path_name(SoundPath p);

struct CheckLine {
  std::string file;
  bool ok = true;
  SoundPath path = SoundPath::Every;  // where a problem shows
  std::string text;                   // what is wrong, or what was found
};

struct CheckReport {
  std::vector<CheckLine> lines;
  bool plays_everywhere() const;
};

CheckReport check_show(const std::filesystem::path& dir);

// What keeps a picture file from playing as intended in a buffer of
// `budget` bytes, one line each; empty when nothing does.
std::vector<std::string> picture_problems(std::span<const uint8_t> file, size_t budget);

// Whether a file's name is one of the show's (its pictures, samples,
// document and voice driver), matched as DOS matches it.
bool is_show_file_name(const std::string& name);

// The folder's entry for a show file name, matched without regard to case
// as DOS matches it; empty when there is none.
std::filesystem::path find_show_file(const std::filesystem::path& dir, const std::string& name);

}  // namespace authoring
