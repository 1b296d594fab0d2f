// kelvra's desktop host: a program on the emulated PC in a window, with its
// sound on the host's sound card.
//
// The program runs on its own thread against the PC on a real-time clock
// (PacedClock); the thread that opened the desktop owns SDL: it turns window
// events into keys and stop requests, and presents the newest changed frame
// at the display's pace.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "hosts/desktop/audio_hold.h"
#include "hosts/desktop/console_mirror.h"
#include "hosts/desktop/frame_slot.h"
#include "hosts/desktop/key_log.h"
#include "hosts/desktop/options.h"
#include "hosts/desktop/overlay.h"
#include "hosts/desktop/paced_clock.h"
#include "hosts/desktop/settings.h"
#include "hosts/desktop/show_end.h"
#include "hosts/desktop/signal_watch.h"
#include "hosts/desktop/startup_times.h"
#include "hosts/sdl/sound_out.h"
#include "hosts/sdl/window.h"
#include "pc/audio/mixer.h"
#include "pc/host_view.h"
#include "pc/program.h"

union SDL_Event;

namespace sdl {

// No display, window or renderer.
constexpr int kExitHostFailure = 1;

class Desktop {
 public:
  Desktop(const pc::Program& program, const desktop::DesktopOptions& options) : program_(program), options_(options) {}
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Opens the display, the sound card and the window, with the program
  // already starting on its own thread. False when there is no display or
  // window: the reason is on standard error, and close() gives the status.
  bool open();
  // Until the program has ended.
  void loop();
  // Ends everything in order and returns the exit status: the program's,
  // 128 + the signal after SIGINT or SIGTERM, kExitHostFailure when the
  // desktop could not be opened, desktop::kExitCouldNotPlay when the show
  // ended on one of its early messages.
  int close();

 private:
  bool start_display();
  void start_machine();
  void handle(const SDL_Event& e);
  void on_key(const SDL_Event& e);
  void program_ended();
  void update_overlay();
  void remember_settings();
  void save_screenshot();
  void notice(const std::string& text);
  void set_paused(bool paused);
  void set_volume(int percent, bool muted);
  void show_title();
  void present_when_due();
  void present(const pc::DisplaySnapshot& frame);
  void print_audio_stats() const;

  const pc::Program& program_;
  const desktop::DesktopOptions options_;
  // Before any other thread exists, so that all inherit its signal mask.
  desktop::SignalWatch signals_;
  desktop::ConsoleMirror console_{stdout,
                                  [](const std::string& text) { std::fprintf(stderr, "kelvra: %s\n", text.c_str()); }};
  bool sdl_up_ = false;
  uint32_t frame_event_ = 0;
  uint32_t program_ended_event_ = 0;
  uint32_t signal_event_ = 0;

  desktop::SettingsStore settings_store_;
  desktop::Settings settings_;  // the file's, with the command line's over them
  desktop::OnScreenDisplay osd_;
  desktop::ConsoleTail console_tail_;
  // A show that could not play: its last screen held, kelvra's line beneath.
  desktop::ShowEnd end_;
  desktop::Overlay end_overlay_;
  bool holding_ = false;
  bool outcome_known_ = false;

  std::unique_ptr<desktop::PacedClock> clock_;
  std::unique_ptr<SoundOut> sound_;
  bool has_sound_ = false;     // window's thread
  bool priority_asked_ = false;  // machine's thread
  std::unique_ptr<desktop::StartGate> gate_;
  std::unique_ptr<desktop::RingRoom> room_;  // the back-pressure on the timeline
  std::unique_ptr<pc::audio::Mixer> mixer_;
  desktop::FrameSlot slot_;
  std::unique_ptr<pc::Pc> machine_;
  pc::RunOutcome outcome_;
  std::thread program_thread_;
  desktop::KeyLog key_log_;  // --keys-out
  desktop::StartupTimes startup_;  // KELVRA_STARTUP_TIMES
  Window window_;

  bool running_ = false;
  bool frame_waiting_ = false;
  bool redraw_ = false;
  bool presented_ = false;  // a frame of the PC's, since the window opened
  uint32_t last_present_ms_ = 0;
  static constexpr uint32_t kNoticeMs = 3000;
  uint32_t notice_until_ms_ = 0;  // SDL ticks; 0: no notice in the title
  bool paused_ = false;
  int volume_percent_ = 100;
  bool muted_ = false;
  int status_ = kExitHostFailure;
};

}  // namespace sdl
