// The window's settings, a person's own: one plain file,
// $XDG_CONFIG_HOME/kelvra/kelvra.conf (else ~/.config/kelvra/kelvra.conf),
// of `key = value` lines and '#' comments. The show never sees them.
//
//   fullscreen = no          # yes: the window opens full screen
//   scaling = sharp          # sharp, integer or nearest
//   window = 960x720         # the window's size, remembered when it closes
//   volume = 100             # percent, 0 to 150, remembered when it changes
//   audio-device = NAME      # one of `kelvra --list-audio`; empty: SDL's default
//
// The parsing and the rewriting of one line are pure, for the tests; the
// store reads and writes the file (bounded, whole or not at all).
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/desktop/geometry.h"
#include "hosts/desktop/volume.h"

namespace desktop {

constexpr Size kDefaultWindowSize{960, 720};
// A window smaller than this shows too little to be meant; larger than
// this, no display has it.
constexpr Size kSmallestWindowSize{160, 120};
constexpr int kLargestWindowSide = 16384;
// Far more than any settings file a person writes.
constexpr size_t kSettingsFileMostBytes = 64 * 1024;

struct Settings {
  bool fullscreen = false;
  Scaling scaling = Scaling::Sharp;
  Size window = kDefaultWindowSize;
  int volume_percent = kVolumeDefaultPercent;
  std::string audio_device;  // empty: SDL's default output
  friend bool operator==(const Settings&, const Settings&) = default;
};

// The keys, as the file and the warnings spell them.
extern const char* const kFullscreenKey;
extern const char* const kScalingKey;
extern const char* const kWindowKey;
extern const char* const kVolumeKey;
extern const char* const kAudioDeviceKey;

// The values, shared with the command line: nullopt for anything else.
std::optional<Scaling> parse_scaling(std::string_view text);
const char* scaling_name(Scaling scaling);
extern const char* const kScalingChoices;  // "sharp, integer or nearest"
// "is sharp, integer or nearest, not 'sharpe'; did you mean 'sharp'?"
std::string scaling_error(std::string_view text);
std::optional<Size> parse_window_size(std::string_view text);  // "960x720"
std::string window_size_text(Size size);
std::optional<bool> parse_yes_no(std::string_view text);       // yes/no, true/false, on/off, 1/0

struct SettingsRead {
  Settings settings;
  // One line each, beginning with `name` and the line's number: an unknown
  // key (with the nearest known one), a bad value (named), a line that is
  // not `key = value`.
  std::vector<std::string> warnings;
};

// Pure: what the file's text sets, over the defaults; the last line of a key
// wins.
SettingsRead parse_settings(std::string_view text, const std::string& name);

// Pure: the text with `key = value` in place of the key's last line, or at
// its end when it has none; every other line (comments, unknown keys,
// blank lines) as it was.
std::string with_setting(std::string_view text, std::string_view key, std::string_view value);

// $XDG_CONFIG_HOME/kelvra/kelvra.conf, or ~/.config/kelvra/kelvra.conf;
// empty when neither says where (neither is an absolute path).
std::filesystem::path settings_file(const char* xdg_config_home, const char* home);

// The settings file as kelvra reads and writes it.
class SettingsStore {
 public:
  using Warn = std::function<void(const std::string&)>;

  // Reads `file`. Where there is none, the old volume file beside it (kelvra
  // once kept only the volume, in `volume`) gives the volume, once: the next
  // write makes kelvra.conf, and the old file goes. A file that is there but
  // cannot be read (a folder, a FIFO, a device, too large, no permission)
  // gives the defaults with one warning, and is never written over.
  void load(const std::filesystem::path& file, const Warn& warn);
  const Settings& settings() const { return settings_; }
  const std::filesystem::path& file() const { return file_; }
  // The volume came from the old volume file: kelvra.conf is still to be
  // written.
  bool from_old_volume_file() const { return !old_volume_file_.empty(); }

  // Sets one key in the file, written whole or not at all; nothing is
  // written when the file already says so. False with the reason when it
  // cannot be written.
  bool remember(std::string_view key, const std::string& value, std::string& why);

 private:
  std::filesystem::path file_;
  std::filesystem::path old_volume_file_;  // to remove once kelvra.conf is written
  std::string text_;
  bool writable_ = false;
  Settings settings_;
};

}  // namespace desktop
