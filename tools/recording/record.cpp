#include "recording/record.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "recording/capture.h"
#include "recording/ffmpeg.h"
#include "recording/folder_output.h"
#include "recording/h264_output.h"
#include "recording/progress.h"

namespace recording {

namespace {

std::string seconds(pc::Nanos t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(t) / 1e9);
  return text;
}

// A pipe to an encoder that has gone away must give an error, not end the tool.
class IgnoreBrokenPipes {
 public:
  IgnoreBrokenPipes() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved_);
  }
  ~IgnoreBrokenPipes() { sigaction(SIGPIPE, &saved_, nullptr); }
  IgnoreBrokenPipes(const IgnoreBrokenPipes&) = delete;
  IgnoreBrokenPipes& operator=(const IgnoreBrokenPipes&) = delete;

 private:
  struct sigaction saved_{};
};

// A folder of PNG frames and a WAV, or ffmpeg writing `out_path`; null with
// the reason when it cannot start.
std::unique_ptr<Output> open_output(Container container, const std::string& out, const std::string& out_path,
                                    const std::string& ffmpeg, Size size, Framing framing,
                                    const std::optional<Rate>& fps, std::string& error) {
  if (container == Container::Folder) {
    auto folder = std::make_unique<FolderOutput>();
    if (!folder->start(out, size, error)) return nullptr;
    return folder;
  }
  EncodeSettings encode;
  encode.container = container;
  encode.size = size;
  encode.rate = fps.value_or(kVgaRate);
  encode.out_path = out_path;
  if (container == Container::Matroska) {
    auto encoder = std::make_unique<H264Output>();
    if (!encoder->start(ffmpeg, encode, framing, encoder_count(std::thread::hardware_concurrency()), error))
      return nullptr;
    return encoder;
  }
  auto encoder = std::make_unique<FfmpegOutput>();
  if (!encoder->start(ffmpeg, encode, error)) return nullptr;
  return encoder;
}

// Where a recording that was not the show's own end was cut, and the
// closing line: where it went, what it holds, the time taken and the speed.
void say_how_it_ended(const CaptureResult& result, const RecordOptions& options, Size size,
                      const RecordOutput& output, std::chrono::steady_clock::duration took) {
  if (result.end == CaptureEnd::ScriptRanOut)
    output.message("the show waited for a key after the script had run out, at " + seconds(result.cut) +
                   "; the recording ends there");
  else if (result.end == CaptureEnd::ToReached)
    output.message("the show was still running at --to " + seconds(result.cut) + "; the recording ends there");
  if (!output.summary) return;
  const double wall_s = std::chrono::duration<double>(took).count();
  const double show_s = static_cast<double>(result.cut - result.start) / 1e9;
  std::fprintf(output.summary, "%s: %lld frames at %dx%d, %s of the show from %s, recorded in %.1f s (%.1fx real time)\n",
               options.out.c_str(), static_cast<long long>(result.frames), size.width, size.height,
               seconds(result.cut - result.start).c_str(), seconds(result.start).c_str(), wall_s,
               wall_s > 0 ? show_s / wall_s : 0.0);
}

}  // namespace

int record(const pc::Program& program, const RecordOptions& options, const RecordOutput& output) {
  namespace fs = std::filesystem;
  const auto began = std::chrono::steady_clock::now();
  std::error_code ec;
  std::string error;
  const auto container = container_for(options.out, fs::is_directory(options.out, ec), error);
  if (!container) {
    output.message(error);
    return kExitRecordFailed;
  }

  std::optional<Rate> fps = options.fps;
  if (*container == Container::Gif) {
    if (!fps) fps = kGifRate;
    if (fps->den != 1 || fps->num > 50 || 100 % fps->num != 0) {
      output.message("a GIF counts time in hundredths of a second: --fps must be 50, 25, 20, 10, 5, 4, 2 or 1");
      return kExitRecordFailed;
    }
  }
  std::string ffmpeg;
  if (*container != Container::Folder && (ffmpeg = find_ffmpeg()).empty()) {
    output.message("ffmpeg is not installed: install the Debian package 'ffmpeg' (apt-get install ffmpeg) to "
                   "record into a video file, or name a folder to get PNG frames and a WAV without it");
    return kExitRecordFailed;
  }

  CaptureSettings settings;
  settings.run = options.run;
  settings.framing = options.framing;
  settings.fps = fps;
  settings.from = options.from;
  settings.to = options.to;

  // Native pixels keep one size for the whole file: the largest screen the
  // recording holds, found by a first run (on the virtual clock, moments).
  bool text_shown = true;
  if (options.framing == Framing::Native) {
    CaptureSettings survey = settings;
    survey.run.trace_path.clear();
    survey.run.wav_path.clear();
    survey.run.shots.clear();
    const CaptureResult seen = capture(program, survey, nullptr, {}, [](const std::string&) {}, {});
    text_shown = seen.text_shown;
  }
  const Size size = canvas_size(options.framing, options.scale, text_shown);

  // Before the output, so that it holds until the encoder is gone.
  IgnoreBrokenPipes ignore_broken_pipes;
  const std::string out_path = fs::absolute(options.out, ec).lexically_normal().string();
  std::unique_ptr<Output> out = open_output(*container, options.out, out_path, ffmpeg, size, options.framing, fps, error);
  if (!out) {
    output.message(error);
    return kExitRecordFailed;
  }

  std::unique_ptr<ProgressBar> bar;
  if (output.progress) {
    const pc::Nanos length = options.to != pc::kNever ? options.to : options.run.script_end;
    bar = std::make_unique<ProgressBar>(output.progress, length);
  }
  const CaptureResult result =
      capture(program, settings, out.get(), size, output.message,
              bar ? std::function<void(pc::Nanos)>([&](pc::Nanos t) { bar->update(t); }) : nullptr);
  if (bar) bar->finish();

  if (result.ok && result.frames == 0) {
    output.message("nothing to record: the run ended at " + seconds(result.cut) + ", before the recording's start");
    out.reset();  // an encoder not finished is stopped
    if (*container == Container::Folder) fs::remove(fs::path(options.out) / "sound.wav", ec);
    else fs::remove(out_path, ec);
    return kExitRecordFailed;
  }
  const bool finished = out->finish();
  if (!result.ok || !finished) {
    output.message("the recording failed: " + out->error());
    if (*container != Container::Folder) fs::remove(out_path, ec);
    return kExitRecordFailed;
  }
  say_how_it_ended(result, options, size, output, std::chrono::steady_clock::now() - began);
  return 0;
}

}  // namespace recording
