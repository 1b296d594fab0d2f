// The web page's host, without the browser: the emulated PC on the page's
// clock, its frames painted for a canvas, its keys from the page, its sound
// handed to the page in the order it was made. The browser's side
// (main.cpp, page/) only carries what this decides; so a test drives it with
// a clock host of its own.
//
// Everything runs on the page's one thread: the PC runs until it waits, the
// wait gives the browser its turn (PageClock::Host), and while it sleeps the
// page calls in with keys, for a frame to paint, for the sound made so far.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/desktop/audio_hold.h"
#include "hosts/desktop/audio_ring.h"
#include "hosts/desktop/frame_slot.h"
#include "hosts/desktop/geometry.h"
#include "hosts/desktop/keymap.h"
#include "hosts/web/page_clock.h"
#include "media/sharp_scaler.h"
#include "pc/audio/mixer.h"
#include "pc/host_view.h"
#include "pc/program.h"

namespace web {

// The page's code for the stop it asks for when another show is chosen or
// the page goes: the key script's "stop", as the window's close is.
constexpr pc::HostCode kPageStop{1};

// What the page does for the host.
struct PageOut {
  // The program's console text, byte for byte.
  std::function<void(const char*, size_t)> console;
  // A note for the person from the PC or the page's host.
  std::function<void(const std::string&)> notice;
  // A changed picture waits to be painted (once until it is painted).
  std::function<void()> frame;
  // The program waits for a key (each time it starts to).
  std::function<void()> waiting_for_key;
  // The program's key read returned (1 for the first).
  std::function<void(int)> key_read;
  // At the PC's first sound: whether the page can play sound. False: the
  // show runs silent.
  std::function<bool()> open_sound;
};

struct RunSettings {
  std::string show_dir;
  std::string key_script;  // typed at its times, as the headless host types it; empty: none
  pc::DosDate start_date{2026, 1, 1, 4};
  pc::DosTime start_time{12, 0, 0, 0};
};

// The sound's figures, for the page's tests and notes.
struct SoundFigures {
  bool heard = false;    // the PC made a sound
  bool started = false;  // the page was handed frames
  int64_t frames_handed = 0;
  int64_t frames_played = 0;  // as the page last said
  int64_t dropped = 0;        // found the hand-over full (never, unless the page stopped taking them)
  int32_t trim_ppm = 0;
  int64_t latency_frames = 0;  // the hold's average of what was queued
};

class PageHost {
 public:
  PageHost(PageClock::Host& clock_host, PageOut out);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Runs the program to its end (through the clock host's sleeps) and
  // returns its exit status. A key script that cannot be read is said in a
  // notice, and the run does not start (status 2).
  int run(const pc::Program& program, const RunSettings& settings);
  bool running() const { return pc_ != nullptr; }
  // How the last run ended.
  const pc::RunOutcome& outcome() const { return outcome_; }
  // Whether the last run showed mode 13h: a show that never did ended early.
  bool showed_pictures() const { return showed_pictures_; }
  // Asks the running program to end through its orderly shutdown.
  void stop();

  // A key from the page: what it decided (the page carries out the host's
  // actions: full screen, the screenshot, the volume). Pause is carried out
  // here: while paused, any key but a modifier or a lock ends the pause and
  // goes no further.
  desktop::HostAction key(int hid_usage, desktop::KeyMods mods, bool repeat);
  void set_paused(bool paused);
  bool paused() const { return clock_.paused(); }

  // The picture: whether a changed one waits; painting the newest into
  // `w` x `h` pixels (RGBA bytes, opaque) as the window paints it, in the
  // largest 4:3 area with black bars; the area of that size.
  bool frame_waiting() const { return frame_waiting_; }
  const uint32_t* paint(int w, int h);
  static desktop::Rect area(int w, int h);
  // The picture shown last, at the window's 4:3 screenshot size.
  const uint32_t* screenshot(int& w, int& h);

  // The sound: frames made since the last take, once the hand-over has
  // started (at the PC's first sound, when enough are there to start on);
  // the page says how many it has played, which keeps the timeline on the
  // sound's clock.
  size_t take_sound(const int16_t*& frames);
  void sound_played(int64_t frames_played_total);
  SoundFigures sound_figures() const;

  PageClock& clock() { return clock_; }
  int64_t key_reads() const { return key_reads_; }
  // The retraces of this run so far, and the timeline's time (where the
  // last run stood, once it has ended).
  int64_t retraces() const { return retraces_; }
  pc::Nanos timeline_now() const { return pc_ ? pc_->now() : ended_at_; }

 private:
  void on_frame(const pc::DisplaySnapshot& frame);
  bool open_sound();

  PageOut out_;
  PageClock clock_;
  std::unique_ptr<pc::Pc> pc_;
  pc::RunOutcome outcome_;
  bool showed_pictures_ = false;
  int64_t key_reads_ = 0;
  int64_t retraces_ = 0;
  pc::Nanos ended_at_ = 0;
  bool waiting_ = false;

  desktop::FrameSlot slot_;
  bool frame_waiting_ = false;
  std::optional<pc::DisplaySnapshot> shown_;
  media::SharpScaler scaler_;
  std::vector<uint32_t> pixels_;
  std::vector<uint32_t> shot_pixels_;

  std::unique_ptr<desktop::AudioRing> ring_;
  std::unique_ptr<desktop::StartGate> gate_;
  std::unique_ptr<pc::audio::Mixer> mixer_;
  desktop::LatencyHold hold_{desktop::kRingTargetFrames};
  std::vector<int16_t> handed_;
  int64_t frames_handed_ = 0;
  int64_t frames_played_ = 0;
};

}  // namespace web
