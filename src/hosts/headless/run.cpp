/*
 * Runs one program on the emulated PC under a virtual clock and saves what happened as a trace, a
 * WAV file and screenshots. The trace and the WAV file are opened before the machine is built, so
 * one that cannot be opened ends the run before the program starts. During the run the machine's
 * hooks feed the trace, the mixer and the screenshots, while a second thread polls for an
 * interrupt. Afterwards the sound is finished, the files are closed, and only then is the exit
 * status chosen.
 */
#include "hosts/headless/run.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "files/whole_file.h"
#include "media/png.h"
#include "media/wav_file.h"
#include "pc/audio/mixer.h"
#include "pc/trace.h"

namespace headless {

namespace {

// The screenshots: taken by a timer or at a key read, each reported once.
class Shots {
 public:
  Shots(const std::vector<Shot>& shots, const RunOutput& output)
      : shots_(shots), taken_(shots.size(), false), output_(output) {}

  void arm_timers(pc::Pc& m) {
    for (size_t i = 0; i < shots_.size(); ++i) {
      if (shots_[i].key_read > 0) continue;
      // The callback keeps references to this object and to the machine, so both must last until
      // the run is over.
      m.call_at(shots_[i].at, [this, &m, i](pc::Nanos) { take(m, i); });
    }
  }
  void on_key_read(pc::Pc& m, int n) {
    for (size_t i = 0; i < shots_.size(); ++i)
      if (shots_[i].key_read == n) take(m, i);
  }
  // Says which were never taken; false when one was not, or could not be
  // written.
  bool report(pc::Nanos end) const {
    bool all = ok_;
    for (size_t i = 0; i < shots_.size(); ++i) {
      if (taken_[i]) continue;
      all = false;
      char why[160];
      if (shots_[i].key_read > 0)
        std::snprintf(why, sizeof why, "the show read fewer than %d keys", shots_[i].key_read);
      else
        std::snprintf(why, sizeof why, "the run ended at %.3f s, before that time", static_cast<double>(end) / 1e9);
      output_.message("no screenshot " + shots_[i].path + ": " + why);
    }
    return all;
  }

 private:
  void take(pc::Pc& m, size_t i) {
    // Marked before the write is tried: a picture that cannot be written is reported here, and
    // report() does not name it a second time. ok_ carries that failure into the result.
    taken_[i] = true;
    std::string error;
    if (!media::write_png(shots_[i].path, pc::render_display(m.snapshot()), &error)) {
      output_.message("no screenshot " + shots_[i].path + ": " + error);
      ok_ = false;
      return;
    }
    if (!output_.written) return;
    char when[64];
    if (shots_[i].key_read > 0) std::snprintf(when, sizeof when, "at key read %d", shots_[i].key_read);
    else std::snprintf(when, sizeof when, "at %.3f s", static_cast<double>(shots_[i].at) / 1e9);
    output_.written(shots_[i].path, std::string("the screen ") + when);
  }

  const std::vector<Shot>& shots_;
  std::vector<bool> taken_;
  const RunOutput& output_;
  bool ok_ = true;
};

// The trace, written beside its place and put there when the run is over.
class TraceFile {
 public:
  bool open(const std::string& path, std::string& error) {
    if (!file_.open(path, error, /*streams=*/true)) return false;
    trace_ = std::make_unique<pc::Trace>(file_.stream(), /*owned=*/false);
    return true;
  }
  pc::Trace* trace() { return trace_.get(); }
  // Without a trace there is nothing to close, which counts as success. When the trace could not
  // be written in full, the file is abandoned instead of committed.
  bool close(std::string& error) {
    if (!trace_) return true;
    // The trace's own flush finds a failed write first, with its reason.
    std::string why;
    const bool written = trace_->close(why);
    // The trace writes to the file's stream without owning it, so it goes before the file is
    // committed or abandoned.
    trace_.reset();
    if (written) return file_.commit(error);
    error = "cannot write " + file_.target().string() + ": " + why;
    file_.abandon();
    return false;
  }

 private:
  files::WholeFileWriter file_;
  std::unique_ptr<pc::Trace> trace_;
};

static_assert(media::WavFile::kRateHz == pc::audio::kOutputRateHz, "the WAV file holds the mix at its own rate");

// The mix goes to the WAV file and to the host's sink alike.
class SoundTee final : public pc::audio::FrameSink {
 public:
  SoundTee(media::WavFile* wav, pc::audio::FrameSink* sink) : wav_(wav), sink_(sink) {}
  void frames(const int16_t* data, size_t count) override {
    if (wav_) wav_->frames(data, count);
    if (sink_) sink_->frames(data, count);
  }

 private:
  media::WavFile* wav_;
  pc::audio::FrameSink* sink_;
};

// Asks whether the host was interrupted a hundred times a second, beside
// the run (which on the virtual clock never waits), and stops the program
// through its orderly shutdown when it was.
class InterruptWatch {
 public:
  InterruptWatch(pc::Pc& m, const std::function<bool()>& interrupted)
      : thread_([this, &m, interrupted] {
          // The lock is held except during the wait, so done_ cannot change between the test and
          // the wait, and the destructor's wake-up is not lost.
          std::unique_lock<std::mutex> lock(mutex_);
          while (!done_) {
            if (interrupted()) {
              m.request_stop(kInterrupted);
              return;
            }
            ended_.wait_for(lock, std::chrono::milliseconds(10));
          }
        }) {}
  ~InterruptWatch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    // The thread uses the machine, so this object must be gone before the machine is. Joining also
    // works when the thread has already returned after an interrupt.
    thread_.join();
  }
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  // Kept last: the thread starts while the members are being initialised and uses the three above
  // at once.
  std::thread thread_;
};

}  // namespace

int run_headless(const pc::Program& program, const RunOptions& options, const RunOutput& output,
                 RunReport* report) {
  std::string error;
  TraceFile trace;
  if (!options.trace_path.empty() && !trace.open(options.trace_path, error)) {
    output.message(error);
    return kExitRunFailed;
  }
  media::WavFile wav;
  if (!options.wav_path.empty() && !wav.open(options.wav_path, error)) {
    output.message(error);
    return kExitRunFailed;
  }
  const bool with_sound = !options.wav_path.empty() || output.sound;
  SoundTee tee(options.wav_path.empty() ? nullptr : &wav, output.sound);
  pc::audio::Mixer mixer(tee);
  Shots shots(options.shots, output);

  // The hooks are made before the machine they act on, so they reach it through this pointer,
  // which is set before the run starts.
  pc::Pc* machine = nullptr;
  pc::Hooks hooks;
  hooks.console = output.console;
  hooks.notice = output.message;
  hooks.trace = trace.trace();
  // With neither a WAV file nor a sink, the machine gets no mixer at all.
  if (with_sound) hooks.audio = &mixer;
  hooks.key_read = [&](int n) { shots.on_key_read(*machine, n); };
  if (output.frame) hooks.frame = [&](const pc::DisplaySnapshot& frame) { output.frame(*machine, frame); };

  pc::VirtualClock clock;
  pc::Pc m(options.machine, clock, std::move(hooks));
  machine = &m;
  shots.arm_timers(m);
  m.schedule_keys(options.keys, options.script_end, kScriptRanOut);
  std::optional<InterruptWatch> watch;
  if (output.interrupted) watch.emplace(m, output.interrupted);
  const pc::RunOutcome outcome = m.run(program);
  watch.reset();
  // Filled in before the files are closed, so the caller learns how the run ended even if closing
  // one of them fails.
  if (report) *report = RunReport{outcome, m.now()};

  const bool shots_ok = shots.report(m.now());
  // The mixer feeds the WAV file, so it is finished before that file is closed.
  if (with_sound) mixer.finish(m.now());
  if (!options.wav_path.empty()) {
    if (!wav.close(error)) {
      output.message(error);
      return kExitRunFailed;
    }
    if (output.written) output.written(options.wav_path, "the sound");
  }
  if (!options.trace_path.empty()) {
    if (!trace.close(error)) {
      output.message(error);
      return kExitRunFailed;
    }
    if (output.written) output.written(options.trace_path, "the trace");
  }
  // A trace or WAV file that failed has already returned 1. A script that ran out outranks a
  // missing screenshot, so a run with both returns 3; the program's own status counts only when
  // neither happened.
  if (outcome.stopped == pc::StopReason::by_host(kScriptRanOut)) {
    if (!report) output.message("the show waited for a key after the script had run out; it was stopped");
    return kExitScriptEnded;
  }
  if (!shots_ok) return kExitRunFailed;
  return outcome.status;
}

}  // namespace headless
