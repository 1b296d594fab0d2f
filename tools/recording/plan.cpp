/*
 * Works out the container, rate, canvas and placement from the options by plain arithmetic,
 * without touching the disk. FramePicker alone keeps state: take() moves next_ past the output
 * frames it hands out, so frames must be given to it in rising order, each once.
 */
#include "recording/plan.h"

#include <algorithm>
#include <cctype>

#include "cli/args.h"
#include "format/picture_file.h"

namespace recording {

namespace {

// A dot before the last slash belongs to a folder: "a.b/show" has no extension, "a/Show.MKV" gives
// ".mkv".
std::string lower_extension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

constexpr int kTextWidth = 720, kTextHeight = 400;
constexpr int kGraphicsWidth = format::screen_width, kGraphicsHeight = format::screen_height;

}  // namespace

std::optional<Container> container_for(const std::string& out, bool is_directory, std::string& error) {
  // Asked before the extension, so an existing folder called "x.mkv" is still a folder.
  if (is_directory || (!out.empty() && out.back() == '/')) return Container::Folder;
  const std::string ext = lower_extension(out);
  if (ext.empty()) return Container::Folder;
  if (ext == ".mkv") return Container::Matroska;
  if (ext == ".mp4") return Container::Mp4;
  if (ext == ".webm") return Container::WebM;
  if (ext == ".gif") return Container::Gif;
  error = "cannot record into a " + ext + " file: name a .mkv, .mp4, .webm or .gif file, or a folder";
  return std::nullopt;
}

const char* container_name(Container container) {
  switch (container) {
    case Container::Matroska: return "Matroska";
    case Container::Mp4: return "MP4";
    case Container::WebM: return "WebM";
    case Container::Gif: return "GIF";
    case Container::Folder: return "folder";
  }
  return "";
}

std::optional<Rate> parse_rate(const std::string& text) {
  const auto slash = text.find('/');
  const auto num = cli::parse_number(text.substr(0, slash), 1, 1'000'000'000);
  if (!num) return std::nullopt;
  uint64_t den = 1;
  if (slash != std::string::npos) {
    const auto d = cli::parse_number(text.substr(slash + 1), 1, 1'000'000'000);
    if (!d) return std::nullopt;
    den = *d;
  }
  // Compared as whole numbers, without rounding: 30000/1001 passes since 30000 is at most
  // 1,001,000. With den at most 10^9 the product fits easily in 64 bits.
  if (*num > 1000 * den) return std::nullopt;
  return Rate{static_cast<int64_t>(*num), static_cast<int64_t>(den)};
}

Size canvas_size(Framing framing, int scale, bool text_shown) {
  if (framing == Framing::Aspect4x3) return {kGraphicsWidth * scale, kGraphicsWidth * 3 / 4 * scale};
  return text_shown ? Size{kTextWidth * scale, kTextHeight * scale}
                    : Size{kGraphicsWidth * scale, kGraphicsHeight * scale};
}

Placement place(pc::DisplaySize native, Size canvas, Framing framing) {
  if (framing == Framing::Aspect4x3 || native.width <= 0 || native.height <= 0)
    return {0, 0, canvas.width, canvas.height};
  // A 320x200 screen on a 720x400 canvas gets min(2, 2) = 2, so 640x400 at x = 40, y = 0. A canvas
  // smaller than the screen would give factor 0; it is raised to 1 and the size is then cut to the
  // canvas.
  const int factor = std::max(1, std::min(canvas.width / native.width, canvas.height / native.height));
  const int w = std::min(canvas.width, native.width * factor);
  const int h = std::min(canvas.height, native.height * factor);
  return {(canvas.width - w) / 2, (canvas.height - h) / 2, w, h};
}

// A retrace exactly at `to` still counts.
bool range_holds_a_frame(pc::Nanos from, pc::Nanos to) { return pc::retrace_start_ns(pc::frame_at(from)) <= to; }

// Without a rate the start moves back to the beginning of the frame on screen at `from`, so that
// the sound starts with the first whole picture; with a rate it is `from` itself.
FramePicker::FramePicker(pc::Nanos from, std::optional<Rate> rate)
    : rate_(rate), start_(rate ? from : pc::frame_start_ns(pc::frame_at(from))), first_frame_(pc::frame_at(from)) {}

pc::Nanos FramePicker::output_time(int64_t j) const {
  // Computed from j each time, so rounding down never adds up over a long recording. The product
  // needs 128 bits: with den near 10^9 it passes 64 bits after about ten frames.
  return start_ + static_cast<pc::Nanos>(static_cast<__int128>(j) * pc::kNanosPerSecond * rate_->den / rate_->num);
}

int64_t FramePicker::take(int64_t frame) {
  if (frame < first_frame_) return 0;
  if (!rate_) {
    ++next_;
    return 1;
  }
  // Every output frame whose time falls within this frame or before it.
  int64_t n = 0;
  // May give 0, 1 or more. At 50 a second from a frame's start, output times 0, 20, 40 and 60 ms
  // against VGA frames of about 14.27 ms make frames 0 to 4 return 1, 1, 1, 0, 1.
  while (pc::frame_at(output_time(next_)) <= frame) {
    ++next_;
    ++n;
  }
  return n;
}

}  // namespace recording
