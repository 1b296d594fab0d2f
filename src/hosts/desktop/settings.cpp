/*
 * Turns the settings file's text into Settings and back into text, one line at a time. split and
 * for_each_line serve both ways, so parse_settings and with_setting agree on what a line is and on
 * which one counts. SettingsStore keeps the text it loaded; remember changes one line of that text
 * and writes the whole file again. load must come before remember, because it sets the file, the
 * text and whether writing is allowed.
 */
#include "hosts/desktop/settings.h"

#include <sys/stat.h>

#include <charconv>

#include "cli/suggest.h"
#include "files/whole_file.h"

namespace desktop {

const char* const kFullscreenKey = "fullscreen";
const char* const kScalingKey = "scaling";
const char* const kWindowKey = "window";
const char* const kVolumeKey = "volume";
const char* const kAudioDeviceKey = "audio-device";
const char* const kScalingChoices = "sharp, integer or nearest";

namespace {

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Digits alone pass: "12a" leaves a rest and fails, and the check for signs refuses "-0", which
// would otherwise count as 0. Six characters at most also keep the number well inside an int.
std::optional<int> whole_number(std::string_view s, int lo, int hi) {
  if (s.empty() || s.size() > 6) return std::nullopt;
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.front() == '-' || s.front() == '+') return std::nullopt;
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

// One line: its key and value, or why it is not a setting. Blank lines and
// comments have neither.
struct Line {
  // Both point into the text given to split, so a Line must not outlive it.
  std::string_view key, value;
  bool blank = false;
};

// Without an '=' the key stays empty and the whole line becomes the value, which parse_settings
// reports. Only the first '=' divides, so "audio-device = a=b" has the value "a=b".
Line split(std::string_view raw) {
  const std::string_view text = trim(raw);
  if (text.empty() || text.front() == '#') return {{}, {}, true};
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return {{}, text, false};
  return {trim(text.substr(0, eq)), trim(text.substr(eq + 1)), false};
}

// The value of audio-device may be quoted, to keep spaces at its ends.
std::string_view unquote(std::string_view v) {
  // The length check keeps a lone quote from serving as both ends.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

// Calls `each` with every line of `text` and where it begins.
template <typename Each>
void for_each_line(std::string_view text, Each each) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // `end` leaves out the newline, so with_setting can replace a line and keep its break. "a\nb"
    // gives 0 to 1 and 2 to 3; a newline at the very end adds no empty line.
    each(text.substr(start, end - start), start, end);
    start = end + 1;
  }
}

// Some editors put this UTF-8 mark first; left in, it would become part of the first key and make
// it unknown.
std::string_view without_bom(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

// lstat does not follow links, so a link that leads nowhere counts as present. load then tries to
// read it and, failing that, forbids writing, instead of taking the file for absent.
bool exists_at_all(const std::filesystem::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

std::optional<Scaling> parse_scaling(std::string_view text) {
  const std::string t = cli::lowercase(text);
  if (t == "sharp") return Scaling::Sharp;
  if (t == "integer") return Scaling::Integer;
  if (t == "nearest") return Scaling::Nearest;
  return std::nullopt;
}

std::string scaling_error(std::string_view text) {
  const std::string guess = cli::did_you_mean(text, {"sharp", "integer", "nearest"});
  return std::string("is ") + kScalingChoices + ", not '" + std::string(text) + "'" + (guess.empty() ? "" : "; " + guess);
}

const char* scaling_name(Scaling scaling) {
  switch (scaling) {
    case Scaling::Integer: return "integer";
    case Scaling::Nearest: return "nearest";
    case Scaling::Sharp: break;
  }
  return "sharp";
}

// Either case of 'x' divides the sides, but no spaces may stand beside it, since whole_number does
// not trim. "960X720" passes; "100x720" is refused because the width is below 160.
std::optional<Size> parse_window_size(std::string_view text) {
  const std::string t = cli::lowercase(trim(text));
  const size_t x = t.find('x');
  if (x == std::string::npos) return std::nullopt;
  const auto w = whole_number(std::string_view(t).substr(0, x), kSmallestWindowSize.w, kLargestWindowSide);
  const auto h = whole_number(std::string_view(t).substr(x + 1), kSmallestWindowSize.h, kLargestWindowSide);
  if (!w || !h) return std::nullopt;
  return Size{*w, *h};
}

std::string window_size_text(Size size) { return std::to_string(size.w) + "x" + std::to_string(size.h); }

std::optional<bool> parse_yes_no(std::string_view text) {
  const std::string t = cli::lowercase(text);
  if (t == "yes" || t == "true" || t == "on" || t == "1") return true;
  if (t == "no" || t == "false" || t == "off" || t == "0") return false;
  return std::nullopt;
}

// A bad value only adds a warning and leaves the field as it was: "volume = 80" followed by
// "volume = loud" still gives 80.
SettingsRead parse_settings(std::string_view text, const std::string& name) {
  SettingsRead read;
  Settings& s = read.settings;
  int number = 0;
  for_each_line(without_bom(text), [&](std::string_view raw, size_t, size_t) {
    // Counted before blank lines and comments are passed over, so the warnings give the line an
    // editor shows.
    ++number;
    const Line line = split(raw);
    if (line.blank) return;
    const std::string where = name + " line " + std::to_string(number) + ": ";
    if (line.key.empty()) {
      read.warnings.push_back(where + "not 'key = value': '" + std::string(trim(raw)) + "'");
      return;
    }
    const std::string key = cli::lowercase(line.key);
    const std::string value(line.value);
    auto bad = [&](const std::string& what) {
      read.warnings.push_back(where + key + " is " + what + ", not '" + value + "'");
    };
    if (key == kFullscreenKey) {
      if (const auto v = parse_yes_no(value)) s.fullscreen = *v;
      else bad("yes or no");
    } else if (key == kScalingKey) {
      if (const auto v = parse_scaling(value)) s.scaling = *v;
      else read.warnings.push_back(where + key + " " + scaling_error(value));
    } else if (key == kWindowKey) {
      if (const auto v = parse_window_size(value)) s.window = *v;
      else
        bad("WIDTHxHEIGHT, from " + window_size_text(kSmallestWindowSize) + " to " +
            window_size_text({kLargestWindowSide, kLargestWindowSide}));
    } else if (key == kVolumeKey) {
      // One percent sign is dropped before the trimming, so "80", "80%" and "80 %" all give 80.
      std::string_view v = value;
      if (!v.empty() && v.back() == '%') v.remove_suffix(1);
      if (const auto n = whole_number(trim(v), 0, kVolumeMostPercent)) s.volume_percent = *n;
      else bad("a percentage from 0 to " + std::to_string(kVolumeMostPercent));
    } else if (key == kAudioDeviceKey) {
      // Any name is accepted here without a warning. The string is a copy, because the line's view
      // ends with the text.
      s.audio_device = std::string(unquote(line.value));
    } else {
      const std::string hint =
          cli::did_you_mean(key, {kFullscreenKey, kScalingKey, kWindowKey, kVolumeKey, kAudioDeviceKey});
      read.warnings.push_back(where + "unknown setting '" + std::string(line.key) + "'" +
                              (hint.empty() ? std::string(" (kelvra knows fullscreen, scaling, window, volume "
                                                          "and audio-device)")
                                            : "; " + hint));
    }
  });
  return read;
}

// Keys are compared in lower case but written as the caller spells them: setting "volume" to "80"
// turns "Volume=50" into "volume = 80". An empty text gives just that line and a newline.
std::string with_setting(std::string_view text, std::string_view key, std::string_view value) {
  const std::string wanted = cli::lowercase(key);
  // The last line that sets the key is the one that counts, so it is the
  // one changed.
  size_t found_start = std::string_view::npos, found_end = 0;
  for_each_line(text, [&](std::string_view raw, size_t start, size_t end) {
    const Line line = split(raw);
    if (!line.blank && cli::lowercase(line.key) == wanted) {
      found_start = start;
      found_end = end;
    }
  });
  const std::string line = std::string(key) + " = " + std::string(value);
  if (found_start != std::string_view::npos) {
    // A line that ended in CR keeps it.
    const bool cr = found_end > found_start && text[found_end - 1] == '\r';
    return std::string(text.substr(0, found_start)) + line + (cr ? "\r" : "") + std::string(text.substr(found_end));
  }
  std::string out(text);
  // Without this a last line that has no newline would run into the new one.
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out + line + "\n";
}

std::filesystem::path settings_file(const char* xdg_config_home, const char* home) {
  if (xdg_config_home && *xdg_config_home == '/') return std::filesystem::path(xdg_config_home) / "kelvra" / "kelvra.conf";
  if (home && *home == '/') return std::filesystem::path(home) / ".config" / "kelvra" / "kelvra.conf";
  return {};
}

// Everything is reset first, so a second load keeps nothing of the first. With an empty path the
// defaults stand and remember refuses to write.
void SettingsStore::load(const std::filesystem::path& file, const Warn& warn) {
  file_ = file;
  text_.clear();
  settings_ = {};
  old_volume_file_.clear();
  writable_ = !file.empty();
  if (file.empty()) return;
  std::string error;
  if (exists_at_all(file)) {
    const auto text = files::read_text(file, kSettingsFileMostBytes, error);
    if (!text) {
      warn(error + "; the settings are kelvra's defaults");
      // text_ is empty at this point; writing from it would wipe out what the person has in the
      // file.
      writable_ = false;
      return;
    }
    text_ = *text;
    SettingsRead read = parse_settings(text_, file.string());
    for (const std::string& w : read.warnings) warn(w);
    settings_ = read.settings;
    return;
  }
  // Reached only when the settings file does not exist, so an old volume never overrides it.
  const std::filesystem::path old = file.parent_path() / "volume";
  if (!exists_at_all(old)) return;
  // The old file's volume is kept; anything else in it meant nothing.
  if (const auto text = files::read_text(old, kSettingsFileMostBytes, error)) {
    if (const auto percent = parse_volume(*text)) {
      settings_.volume_percent = *percent;
      // The volume goes into the text as well, so the first write carries it along whichever key
      // is being set. Remembering only the window's size still saves both.
      text_ = with_setting("", kVolumeKey, std::to_string(*percent));
    }
    old_volume_file_ = old;
  }
}

// settings() does not change here: it keeps what load found, and the new value lives in the text
// and the file.
bool SettingsStore::remember(std::string_view key, const std::string& value, std::string& why) {
  if (file_.empty()) {
    why = "neither XDG_CONFIG_HOME nor HOME says where";
    return false;
  }
  if (!writable_) {
    why = file_.string() + " could not be read, so it is not written over";
    return false;
  }
  const std::string text = with_setting(text_, key, value);
  // Equal text is not enough: after an old volume of 80, remembering 80 changes nothing, yet the
  // file must still be made.
  if (text == text_ && exists_at_all(file_)) return true;
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  // text_ moves on and the old volume file goes only after a successful write, so a failure loses
  // nothing and a later call starts from the same text.
  if (!files::write_whole(file_, text, why)) return false;
  text_ = text;
  if (!old_volume_file_.empty()) {
    std::filesystem::remove(old_volume_file_, ec);
    old_volume_file_.clear();
  }
  return true;
}

}  // namespace desktop
