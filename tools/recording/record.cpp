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
#include "recording/gif_output.h"
#include "recording/h264_output.h"
#include "recording/interrupts.h"
#include "recording/pending_output.h"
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

// A folder of PNG frames and a WAV, a GIF, or ffmpeg writing the file; all
// into `path` (the hidden sibling of OUT, `name` in messages). Null with
// the reason when it cannot start.
std::unique_ptr<Output> open_output(Container container, const std::string& path, const std::string& name,
                                    const std::string& ffmpeg, Size size, Framing framing, Rate rate,
                                    std::string& error) {
  if (container == Container::Folder) {
    auto folder = std::make_unique<FolderOutput>();
    if (!folder->start(path, name, size, error)) return nullptr;
    return folder;
  }
  if (container == Container::Gif) {
    auto gif = std::make_unique<GifOutput>();
    if (!gif->start(path, name, size, rate, error)) return nullptr;
    return gif;
  }
  std::error_code ec;
  EncodeSettings encode;
  encode.container = container;
  encode.size = size;
  encode.rate = rate;
  encode.out_path = std::filesystem::absolute(path, ec).lexically_normal().string();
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

// `text` with every mention of the hidden file's path given as OUT's name.
std::string as_named(std::string text, const std::string& path, const std::string& name) {
  std::error_code ec;
  for (const std::string& p : {std::filesystem::absolute(path, ec).lexically_normal().string(), path}) {
    if (p.empty()) continue;
    for (size_t at = text.find(p); at != std::string::npos; at = text.find(p, at + name.size()))
      text.replace(at, p.size(), name);
  }
  return text;
}

// Where a recording that was not the show's own end was cut, and the
// closing line: where it went, what it holds, the time taken and the speed.
void say_how_it_ended(const CaptureResult& result, const RecordOptions& options, Size size, int signal,
                      const RecordOutput& output, std::chrono::steady_clock::duration took) {
  if (result.end == CaptureEnd::ScriptRanOut)
    output.message("the show waited for a key after the script had run out, at " + seconds(result.cut) +
                   "; the recording ends there");
  else if (result.end == CaptureEnd::ToReached)
    output.message("the show was still running at --to " + seconds(result.cut) + "; the recording ends there");
  else if (result.end == CaptureEnd::Interrupted)
    output.message(signal_name(signal) + ": the recording was ended at " + seconds(result.cut) +
                   " of the show and finished there; " + options.out + " holds " + std::to_string(result.frames) +
                   " frames, " + seconds(result.cut - result.start) + " from " + seconds(result.start));
  else if (signal)
    output.message(signal_name(signal) + " came as the file was being finished: " + options.out +
                   " holds the whole recording");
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
  const bool is_directory = fs::is_directory(options.out, ec);
  const auto container = container_for(options.out, is_directory, error);
  if (!container) {
    output.message(error);
    return kExitRecordFailed;
  }
  const bool gif = *container == Container::Gif;
  const bool folder = *container == Container::Folder;

  std::optional<Rate> fps = options.fps;
  if (gif) {
    if (!fps) fps = kGifRate;
    if (!fits_gif(*fps)) {
      output.message("a GIF counts time in hundredths of a second and players hold a frame at least two: --fps "
                     "must be at most 50 for a GIF");
      return kExitRecordFailed;
    }
  }
  std::string ffmpeg;
  if (!folder && !gif && (ffmpeg = find_ffmpeg()).empty()) {
    output.message("ffmpeg is not installed: install the Debian package 'ffmpeg' (apt-get install ffmpeg) to "
                   "record into a video file, or name a folder or a .gif file to record without it");
    return kExitRecordFailed;
  }
  // A folder is written only when it is new or empty, or with --force when
  // it holds an earlier recording and nothing else.
  bool replace_folder = false;
  if (folder && fs::exists(fs::symlink_status(options.out, ec))) {
    if (!is_directory) {
      output.message(options.out + " exists and is not a folder");
      return kExitRecordFailed;
    }
    if (!fs::is_empty(options.out, ec)) {
      const bool recording = holds_only_a_recording(options.out);
      if (!options.replace || !recording) {
        output.message(options.out + " is not empty: name a new or empty folder" +
                       (recording ? ", or give --force to replace the recording in it" : ""));
        return kExitRecordFailed;
      }
      replace_folder = true;
    }
  }

  const bool was_there = fs::exists(fs::symlink_status(options.out, ec));

  // A GIF holds each screen's colours exactly: whole multiples of its pixels.
  const Framing framing = gif ? Framing::Native : options.framing;
  const int scale = options.scale.value_or(framing == Framing::Native ? 1 : kDefaultScale);

  // From here a signal ends the recording where the show has got to.
  Interrupts interrupts;
  CaptureSettings settings;
  settings.run = options.run;
  settings.framing = framing;
  settings.fps = fps;
  settings.from = options.from;
  settings.to = options.to;
  settings.gain = static_cast<float>(pc::audio::listening_gain(options.volume_percent));
  settings.interrupted = [&interrupts] { return interrupts.count() > 0; };

  // Native pixels keep one size for the whole file: the largest screen the
  // recording holds, found by a first run (on the virtual clock, moments).
  bool text_shown = true;
  if (framing == Framing::Native) {
    CaptureSettings survey = settings;
    survey.run.trace_path.clear();
    survey.run.wav_path.clear();
    survey.run.shots.clear();
    const CaptureResult seen = capture(program, survey, nullptr, {}, [](const std::string&) {}, {});
    text_shown = seen.text_shown;
    if (interrupts.count() > 0) {
      output.message(signal_name(interrupts.first()) + " before the recording began: nothing written");
      return exit_status_after(interrupts.first());
    }
  }
  const Size size = canvas_size(framing, scale, text_shown);

  // Before the output, so that it holds until the encoder is gone.
  IgnoreBrokenPipes ignore_broken_pipes;
  PendingOutput pending;
  if (!pending.make(options.out, folder ? PendingOutput::Kind::Folder : PendingOutput::Kind::File, error)) {
    output.message(error);
    return kExitRecordFailed;
  }
  std::unique_ptr<Output> out =
      open_output(*container, pending.path(), options.out, ffmpeg, size, framing, fps.value_or(kVgaRate), error);
  if (!out) {
    output.message(as_named(error, pending.path(), options.out));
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

  // A second signal: no waiting for the file to be finished.
  auto stop_at_once = [&] {
    out.reset();  // an encoder not finished is stopped
    pending.discard();
    output.message(signal_name(interrupts.first()) + " and another signal: stopped at once; nothing written" +
                   (was_there ? ", " + options.out + " is as it was" : ""));
    return exit_status_after(interrupts.first());
  };
  if (interrupts.count() >= 2) return stop_at_once();
  if (result.ok && result.frames == 0) {
    out.reset();
    pending.discard();
    if (result.end == CaptureEnd::Interrupted) {
      output.message(signal_name(interrupts.first()) + " before the recording's first frame: nothing written");
      return exit_status_after(interrupts.first());
    }
    output.message("nothing to record: the run ended at " + seconds(result.cut) + ", before the recording's start");
    return kExitRecordFailed;
  }
  const bool finished = out->finish();
  if (interrupts.count() >= 2) return stop_at_once();
  if (!result.ok || !finished) {
    output.message("the recording failed: " + as_named(out->error(), pending.path(), options.out));
    return kExitRecordFailed;  // what was written goes with `pending`
  }
  out.reset();
  if (!pending.commit(replace_folder, error)) {
    output.message(error);
    return kExitRecordFailed;
  }
  say_how_it_ended(result, options, size, interrupts.first(), output, std::chrono::steady_clock::now() - began);
  return interrupts.count() > 0 ? exit_status_after(interrupts.first()) : 0;
}

}  // namespace recording
