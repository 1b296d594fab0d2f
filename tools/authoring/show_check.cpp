/*
 * Judges whether a folder holds a show that plays, and says what is wrong when it does not. The
 * folder is listed once, and the document, the pictures, the samples and the driver are then
 * looked up in that listing, in this order. Each check appends its lines to one shared report, and
 * a bad line carries the sound path it concerns, so a sample can fail on one path alone. The
 * picture checks work on bytes only and need no folder.
 */
#include "authoring/show_check.h"

#include <algorithm>
#include <string>

#include "authoring/image_io.h"
#include "authoring/input_limits.h"
#include "authoring/voice_file.h"
#include "format/packbits.h"
#include "format/show_files.h"
#include "format/voice_blocks.h"
#include "pc/dos/file_names.h"
#include "pc/voice/voice_driver_image.h"

namespace authoring {

const char* path_name(SoundPath p) {
  switch (p) {
    case SoundPath::Dac: return "D/A path";
    case SoundPath::Card: return "sound card path";
    default: return "every path";
  }
}

// One bad line is enough for false, even one that concerns a single sound path. A report without
// lines counts as playing.
bool CheckReport::plays_everywhere() const {
  return std::all_of(lines.begin(), lines.end(), [](const CheckLine& l) { return l.ok; });
}

namespace {

// The folder's entries, found by name as DOS finds them. `error` is set
// when the folder cannot be listed: then no name can be told missing.
struct Folder {
  std::vector<std::filesystem::path> entries;
  std::error_code error;

  explicit Folder(const std::filesystem::path& dir) {
    // The error_code forms of the iterator do not throw: a failure to open or to advance lands in
    // `error` and ends the loop, with the entries found so far kept.
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
      entries.push_back(it->path());
  }
  // Returns every match, since a host that tells case apart can hold two files that are one name
  // to DOS. The callers decide what more than one means.
  std::vector<std::filesystem::path> named(const std::string& name) const {
    std::vector<std::filesystem::path> found;
    for (const auto& e : entries)
      if (pc::dos::same_file_name(e.filename().string(), name)) found.push_back(e);
    return found;
  }
};

// Holds the listing and the report for one run. locate() writes its own bad line when it returns
// an empty path, so the checks that call it just return then, without a second line.
class Checker {
 public:
  Checker(const std::filesystem::path& dir) : folder_(dir) {}
  CheckReport report;
  const Folder& folder() const { return folder_; }

  // Finds the file; reports it missing or ambiguous. Empty when unusable.
  std::filesystem::path locate(const std::string& name, SoundPath path) {
    const auto found = folder_.named(name);
    if (found.empty()) {
      // The two files an author does not make: say where they come from.
      const bool made_by_new = name == format::document_file_name || name == format::voice_driver_file_name;
      bad(name, path, made_by_new ? "missing (kelvra-tool new writes it: give --force where the folder has files)" : "missing");
      return {};
    }
    if (found.size() > 1) {
      bad(name, path, "more than one file has this name when case is ignored");
      return {};
    }
    std::error_code ec;
    // A failed status query also gives false here, so a file that cannot be examined is reported
    // in the same way as a folder or a device.
    if (!std::filesystem::is_regular_file(found[0], ec)) {
      bad(name, path, "not a regular file");
      return {};
    }
    return found[0];
  }

  void bad(const std::string& file, SoundPath path, std::string text) {
    report.lines.push_back({file, false, path, std::move(text)});
  }
  void good(const std::string& file, std::string text) {
    report.lines.push_back({file, true, SoundPath::Every, std::move(text)});
  }

  // Only the file's presence matters here; its contents are not read.
  void document() {
    if (!locate(format::document_file_name, SoundPath::Every).empty()) good(format::document_file_name, "present");
  }

  void picture(size_t slot) {
    const std::string name = format::picture_file_names[slot];
    const auto p = locate(name, SoundPath::Every);
    if (p.empty()) return;
    std::vector<uint8_t> f;
    std::string err;
    if (!read_file(p, kMostShowFileBytes, f, err)) return bad(name, SoundPath::Every, err);
    const size_t budget = format::picture_budgets[slot];
    // Every problem becomes a line of its own; the good line with the sizes is written only when
    // there are none.
    const auto problems = picture_problems(f, budget);
    for (const std::string& problem : problems) bad(name, SoundPath::Every, problem);
    if (problems.empty()) good(name, std::to_string(f.size()) + " of " + std::to_string(budget) + " bytes, " +
                               std::to_string(format::screen_pixels) + " pixels");
  }

  void sample(size_t slot) {
    const std::string name = format::sample_file_names[slot];
    const auto p = locate(name, SoundPath::Every);
    if (p.empty()) return;
    std::vector<uint8_t> f;
    std::string err;
    if (!read_file(p, kMostShowFileBytes, f, err)) return bad(name, SoundPath::Every, err);
    const size_t L = f.size();
    // The number of lines before this sample's checks. If it is unchanged at the end, no check
    // complained and the good line is due.
    const size_t before = report.lines.size();
    // Must come before the rest: the fixed offsets up to f[31] need that many bytes, and L - 33
    // and L - 31 are unsigned and would wrap on a tiny file.
    if (L < format::shortest_sample_file_dac) {
      return bad(name, SoundPath::Every,
                 std::to_string(L) + " bytes, too short for the headers, one sample and the terminator");
    }
    VoiceHeader h;
    read_voice_header(f, h);
    if (!h.signature_ok) bad(name, SoundPath::Every, "no \"Creative Voice File\" signature");
    if (h.first_block != format::sb_sample_header_bytes)
      bad(name, SoundPath::Every,
          "first block at offset " + std::to_string(h.first_block) + ", but the show always starts at " +
              std::to_string(format::sb_sample_header_bytes));

    // The D/A path plays every byte from offset 32 to the last but one.
    if (L > format::longest_sample_file_dac)
      bad(name, SoundPath::Dac,
          std::to_string(L - 33) + " samples, more than the " + std::to_string(format::sample_buffer_bytes) +
              " the buffer holds");
    // A 24-bit length, low byte first. It counts what follows it in the block: two bytes of rate
    // and packing, then the samples. For 1000 samples L is 1033 and the length must be 1002, which
    // is L - 31; the terminator is then the last byte, at offset 1032.
    const size_t block_length = f[27] | (f[28] << 8) | (f[29] << 16);
    if (f[26] != format::kSoundData)
      bad(name, SoundPath::Dac, "the first block is of type " + std::to_string(f[26]) + ", not sound data");
    else if (block_length != L - 31)
      bad(name, SoundPath::Dac,
          "the sound data block is not followed directly by the terminator at the end of the file, so "
          "other bytes would be played as sound");
    if (f[31] != 0) bad(name, SoundPath::Dac, "packed sound data (pack method " + std::to_string(f[31]) + ")");
    if (f[L - 1] != format::kTerminator) bad(name, SoundPath::Dac, "the last byte is not the terminator block");

    // The sound card path hands everything after the header to the driver.
    if (L > format::longest_sample_file_card)
      bad(name, SoundPath::Card,
          std::to_string(L - format::sb_sample_header_bytes) + " bytes after the header, more than the " +
              std::to_string(format::sample_buffer_bytes) + "-byte buffer");
    // Cut to the buffer's size, so a terminator that lies beyond the buffer counts as absent, just
    // as when the file has none.
    const size_t loaded = std::min(L - format::sb_sample_header_bytes, format::sample_buffer_bytes);
    const format::VoiceWalk w = format::walk_voice_chain(f.data() + format::sb_sample_header_bytes, loaded);
    if (w.end == format::VoiceWalk::OutOfData)
      bad(name, SoundPath::Card, "the block chain has no terminator within the buffer");
    else if (w.end == format::VoiceWalk::EndlessRepeat)
      bad(name, SoundPath::Card, "an endless repeat: the play order would stop at this sample");
    else if (w.end == format::VoiceWalk::TooLong)
      bad(name, SoundPath::Card, "repeats too long to play");
    uint64_t frames = 0;
    for (const auto& s : w.segments) {
      frames += s.frames;
      const uint32_t r = s.rate_hz();
      // Allows about one percent either way, in whole numbers. Were the D/A rate 10000 Hz, 9901
      // would pass (9901 + 99 = 10000) and 9900 would not; at the top 10100 would pass and 10101
      // would not.
      if (r + r / 100 < format::dac_rate_hz || r > format::dac_rate_hz + format::dac_rate_hz / 100) {
        bad(name, SoundPath::Card,
            "plays at " + std::to_string(r) + " Hz on the sound card, but the D/A path plays " +
                std::to_string(format::dac_rate_hz) + " Hz");
        // One line about the rate is enough for a sample, however many segments differ.
        break;
      }
    }
    if (frames == 0) bad(name, SoundPath::Card, "no sound to play");
    if (report.lines.size() == before)
      good(name, std::to_string(L - 33) + " samples (" + std::to_string(L) + " bytes)");
  }

  // Failures here are marked for the sound card path alone.
  void driver() {
    const char* name = format::voice_driver_file_name;
    const auto p = locate(name, SoundPath::Card);
    if (p.empty()) return;
    std::vector<uint8_t> f;
    std::string err;
    if (!read_file(p, kMostShowFileBytes, f, err)) return bad(name, SoundPath::Card, err);
    // The show loads L bytes into a block of L + 20 bytes, a 16-bit size.
    if (f.empty()) return bad(name, SoundPath::Card, "empty: the show cannot load it");
    // 65,515 + 20 is 65,535, the largest 16-bit size; one byte more would wrap the block's size to
    // 0.
    if (f.size() > 0xFFFF - 20) return bad(name, SoundPath::Card, "longer than 65,515 bytes: the show cannot load it");
    // An unknown driver still gets a good line, so it does not keep the show from passing; the
    // text tells the author that its code is not used.
    if (!pc::voice::is_voice_driver_image(f.data(), f.size()))
      return good(name, "not kelvra's stand-in: its code is never run; the emulated PC's own driver answers");
    good(name, "the voice driver stand-in");
  }

 private:
  Folder folder_;
};

}  // namespace

// Gathers as many problems as it can instead of stopping at the first, so a voice file that is
// also over budget gets a line for each. An empty result means that the picture passed.
std::vector<std::string> picture_problems(std::span<const uint8_t> f, size_t budget) {
  std::vector<std::string> problems;
  if (is_voice_file(f)) problems.push_back("a sample (voice) file, not a picture");
  if (f.size() > budget)
    problems.push_back(std::to_string(f.size()) + " bytes, more than its " + std::to_string(budget) +
                       "-byte buffer");
  if (f.size() < format::palette_bytes) {
    problems.push_back("shorter than the " + std::to_string(format::palette_bytes) + "-byte palette (" +
                       std::to_string(f.size()) + " bytes)");
    // Stops here because the palette loop below reads all the palette's bytes.
    return problems;
  }
  for (size_t i = 0; i < format::palette_bytes; ++i)
    if (f[i] > 63) {
      // Three values make a colour, so value 7 belongs to colour 2. Only the first value out of
      // range is named, as a file that is no picture could have hundreds.
      problems.push_back("palette value " + std::to_string(f[i]) + " of colour " + std::to_string(i / 3) +
                         " is above the DAC's 63");
      break;
    }
  // Decode only what the buffer holds: that is all the show has.
  const size_t loaded = std::min<size_t>({f.size(), budget, 0xFFFF});
  std::vector<uint8_t> frame(format::frame_window_bytes, 0);
  const uint32_t px = format::decode_picture_image(f.data(), static_cast<uint16_t>(loaded), frame.data());
  // The decoder's count of pixels tells a short stream, whether the file itself ends early or the
  // budget cut it off.
  if (px < format::screen_pixels)
    problems.push_back("the image ends after " + std::to_string(px) + " of " + std::to_string(format::screen_pixels) +
                       " pixels within its " +
                       std::to_string(loaded) + " bytes");
  return problems;
}

bool is_show_file_name(const std::string& name) {
  for (const char* known : format::data_file_names)
    if (pc::dos::same_file_name(name, known)) return true;
  return pc::dos::same_file_name(name, format::document_file_name) ||
         pc::dos::same_file_name(name, format::voice_driver_file_name);
}

// Empty when no entry or more than one matches, and also when the folder could not be listed.
// Unlike locate(), it gives no reason and does not ask whether the match is a regular file.
std::filesystem::path find_show_file(const std::filesystem::path& dir, const std::string& name) {
  const auto found = Folder(dir).named(name);
  return found.size() == 1 ? found[0] : std::filesystem::path{};
}

CheckReport check_show(const std::filesystem::path& dir) {
  Checker c(dir);
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    c.bad(dir.string(), SoundPath::Every, "not a folder");
    return c.report;
  }
  // Both folder tests must come before the checks by name: with an empty listing each file would
  // be reported missing, and the real cause would be lost.
  if (c.folder().error) {
    c.bad(dir.string(), SoundPath::Every, "the folder cannot be read (" + c.folder().error.message() + ")");
    return c.report;
  }
  c.document();
  for (size_t i = 0; i < format::picture_file_names.size(); ++i) c.picture(i);
  for (size_t i = 0; i < format::sample_file_names.size(); ++i) c.sample(i);
  c.driver();
  return c.report;
}

}  // namespace authoring
