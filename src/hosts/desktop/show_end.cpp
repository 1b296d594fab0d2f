/*
 * Decides from a finished show's console whether it could play, and words the hint for the window.
 * ConsoleTail keeps the end of the output and yields its last line, judge_end compares that with
 * the known messages, and hint_beneath lays the resulting hint out on the text grid.
 * data_file_trouble inspects the folder and suits judge_end's callback, which keeps judge_end
 * itself away from the disk.
 */
#include "hosts/desktop/show_end.h"

#include <algorithm>
#include <vector>

#include "format/show_files.h"
#include "hosts/desktop/show_folder.h"

namespace desktop {

namespace {

std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// A folder as a person would type it again in the suggested command.
std::string quoted(const std::string& dir) {
  // An empty name is quoted too, or it would vanish from the command. A single quote closes the
  // quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  if (dir.find_first_of(" \t'\"$`\\!*?;&|<>()") == std::string::npos && !dir.empty()) return dir;
  std::string out = "'";
  for (char c : dir) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The show's early messages (its own texts, as it prints them) and what
// kelvra says after each. `{dir}` is the folder, `{check}` the command
// that says more.
struct EarlyEnd {
  const char* message;
  const char* says;
};
// The first entry that matches wins. Only the entry with {trouble} makes judge_end ask for the
// data files.
constexpr EarlyEnd kEarlyEnds[] = {
    {"I just wonder where the DOC file is...", "{dir} holds no show (no kelvra.doc): play one with 'kelvra SHOW_DIR' or "
                                               "the demo with 'kelvra --demo'; {check} says what a show needs"},
    {"Data file(s) missing.", "the show could not load its files: {trouble}; {check} says what is wrong"},
    {"Out of memory.", "the show's buffers did not fit the PC's memory; {check} says what is wrong"},
    {"No CT-VOICE.DRV found!", "the Sound Blaster needs CT-VOICE.DRV in {dir}: choose a D/A converter or none, "
                               "or see {check}"},
    {"No SB found!", "the voice driver found no Sound Blaster: choose a D/A converter or none, or see {check}"},
    {"No VGA card found.", "the PC's VGA did not take the show's picture mode; {check} says what is wrong"},
};

// The search goes on behind the inserted value, so a value that contains `name` cannot make it
// loop forever.
std::string replaced(std::string text, const std::string& name, const std::string& value) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
    text.replace(at, name.size(), value);
  return text;
}

}  // namespace

void ConsoleTail::write(const char* text, size_t length) {
  tail_.append(text, length);
  // Bounds the memory however much is printed. A longer last line loses its beginning, which does
  // no harm to a comparison of line ends.
  if (tail_.size() > kKeptBytes) tail_.erase(0, tail_.size() - kKeptBytes);
}

std::string ConsoleTail::last_line() const {
  size_t end = tail_.size();
  while (end > 0) {
    // Searching from end - 1 steps over the newline that ended the previous round. For "ready\r\n
    // \r\n" the empty rest and the blank line are skipped and "ready" is returned.
    const size_t newline = tail_.rfind('\n', end - 1);
    const size_t begin = newline == std::string::npos ? 0 : newline + 1;
    std::string line = tail_.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!trimmed(line).empty()) return line;
    if (newline == std::string::npos) break;
    end = newline;
  }
  return "";
}

ShowEnd judge_end(const EndSeen& seen, const std::string& dir, const std::function<std::string()>& data_trouble) {
  if (!seen.ended_by_itself || seen.status != 0) return {};
  const std::string line = trimmed(seen.last_line);
  for (const EarlyEnd& e : kEarlyEnds) {
    // A message may follow the loading markers on their line.
    const std::string message = e.message;
    // The length is checked first, because the subtraction would wrap around for a line shorter
    // than the message.
    if (line.size() < message.size() || line.compare(line.size() - message.size(), message.size(), message) != 0)
      continue;
    std::string says = replaced(e.says, "{check}", "'kelvra-tool check " + quoted(dir) + "'");
    says = replaced(says, "{dir}", dir);
    // The callback may be null or find nothing; a general phrase then fills the gap.
    if (says.find("{trouble}") != std::string::npos) {
      std::string trouble = data_trouble ? data_trouble() : "";
      if (trouble.empty()) trouble = "a data file is missing or does not fit its slot";
      says = replaced(says, "{trouble}", trouble);
    }
    return {true, says};
  }
  return {};
}

Overlay hint_beneath(const std::string& hint, int row) {
  // The EGA's bright yellow: none of the show's early screens uses it.
  constexpr Rgb kInk{255, 255, 85};
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  const std::string text = "kelvra: " + hint;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    // A word longer than a row is cut where the row ends.
    while (word.size() > static_cast<size_t>(kOverlayColumns)) {
      if (!line.empty()) lines.push_back(line), line.clear();
      lines.push_back(word.substr(0, kOverlayColumns));
      word.erase(0, kOverlayColumns);
    }
    // The 1 is the space between: at 80 columns, 74 characters still take a word of 5, but one of
    // 6 goes to the next line.
    if (!line.empty() && line.size() + 1 + word.size() > static_cast<size_t>(kOverlayColumns))
      lines.push_back(line), line.clear();
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  const int count = static_cast<int>(lines.size());
  // On a grid of 25 rows, three lines asked for at row 24 start at row 22. The outer max keeps the
  // start at 0 when there are more lines than rows.
  int first = std::max(0, std::min(row, kOverlayRows - count));
  Overlay o;
  for (const std::string& l : lines) o.lines.push_back({l, 0, first++, kInk, false, 255});
  return o;
}

std::string data_file_trouble(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  for (int i = 0; i < format::buffer_count; ++i) {
    const std::string name = format::data_file_names[i];
    std::error_code ec;
    const fs::path found = file_named(dir, name);
    if (found.empty()) return name + " is missing";
    if (!fs::is_regular_file(found, ec)) return name + " is not a file";
    const uintmax_t bytes = fs::file_size(found, ec);
    // A size that cannot be read is no proof of trouble, so the search moves on to the next file.
    if (ec) continue;
    // The pictures come first in the list and each has a slot size of its own; the samples after
    // them share their limits.
    const bool picture = i < format::picture_count;
    const uintmax_t most = picture ? format::buffer_sizes[i] : format::longest_sample_file_dac;
    if (bytes > most)
      return name + " is " + std::to_string(bytes) + " bytes, more than the " + std::to_string(most) + " of its slot";
    if (!picture && bytes > format::longest_sample_file_card)
      return name + " is " + std::to_string(bytes) + " bytes, more than the Sound Blaster takes (" +
             std::to_string(format::longest_sample_file_card) + ")";
    if (!picture && bytes < format::shortest_sample_file_card)
      return name + " is " + std::to_string(bytes) + " bytes, too short to hold a sample";
  }
  return "";
}

}  // namespace desktop
