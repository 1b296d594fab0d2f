#include "hosts/sdl/desktop.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <thread>

#include "hosts/desktop/host_policy.h"
#include "hosts/desktop/keymap.h"
#include "hosts/desktop/screenshot.h"
#include "hosts/desktop/volume.h"
#include "hosts/desktop/x_errors.h"
#include "pc/display.h"

namespace sdl {

namespace {

void host_error(const std::string& what) { std::fprintf(stderr, "kelvra: %s\n", what.c_str()); }

pc::MachineConfig host_config(const desktop::DesktopOptions& options) {
  pc::MachineConfig config;
  config.dir = options.show_dir;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local)) desktop::start_clock_from(local, config.start_date, config.start_time);
  return config;
}

desktop::KeyMods mods_of(uint16_t mod) {
  desktop::KeyMods m;
  m.shift = (mod & KMOD_SHIFT) != 0;
  m.ctrl = (mod & KMOD_CTRL) != 0;
  m.alt = (mod & KMOD_ALT) != 0;
  m.caps_lock = (mod & KMOD_CAPS) != 0;
  m.num_lock = (mod & KMOD_NUM) != 0;
  return m;
}

void push_user_event(uint32_t type) {
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
}

}  // namespace

Desktop::~Desktop() { close(); }

bool Desktop::open() {
  // The PC's clock starts now: the time the display takes to open is the
  // start of the PC's own, which it goes through at once when it starts
  // (as after any wait it was late for), so that its first picture (its
  // first retrace, 14 ms in) is not held back by the display's start.
  clock_ = std::make_unique<desktop::PacedClock>();
  settings_store_.load(desktop::settings_file(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")), host_error);
  settings_ = desktop::with_options(settings_store_.settings(), options_);
  std::string keys_error;
  if (!options_.keys_out.empty() && !key_log_.open(options_.keys_out, options_.replace_keys_out, keys_error)) {
    host_error(keys_error);
    return false;
  }
  // The sound's filter kernel is worked out while the display opens.
  std::thread kernel([] { pc::audio::StepKernel::get(); });
  const bool display = start_display();
  kernel.join();
  if (!display) return false;
  startup_.step("display");
  start_machine();
  startup_.step("machine");
  // The renderer takes longest to set up (tens of milliseconds): the PC
  // starts meanwhile, and its frames wait in the slot until the window can
  // show them. Without a window the program is stopped through its orderly
  // shutdown; what it printed has gone to standard output all the same.
  std::string error;
  if (!window_.open({settings_.window, settings_.fullscreen, settings_.scaling}, error)) {
    host_error(error);
    machine_->request_stop(desktop::kWindowClosed);
    return false;
  }
  SDL_StopTextInput();  // keys are read by their scan codes
  startup_.step("window");
  // The PC's first picture from the window's first moment where it has come
  // (mostly it has: see the clock above); else black until it comes.
  if (auto frame = slot_.take()) {
    present(*frame);
    startup_.step("first picture");
  } else {
    window_.redraw();
    startup_.step("black");
  }
  // SDL's sound takes a few milliseconds to set up, more with a sound server
  // to reach: after the first picture, not before it. The card is opened
  // later still, at the PC's first sound, which waits for this if it must.
  std::string no_sound;
  has_sound_ = sound_->init(no_sound);
  if (!has_sound_) host_error("no sound (" + no_sound + "); the show runs silent");
  startup_.step("sound");
  if (const char* times = SDL_getenv("KELVRA_STARTUP_TIMES"); times && *times)
    host_error("start-up: " + startup_.line());
  running_ = true;
  return true;
}

bool Desktop::start_display() {
  // SDL would turn SIGINT into a quit event of its own; the watcher does it.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window takes keys by their scan codes and never composes text, but
  // opening the input method reads the locale's whole compose table (15 ms,
  // most of the display's start). Someone who names a table keeps it.
  setenv("XCOMPOSEFILE", "/dev/null", 0);
  // The show's last wake-up of this thread can reach the X server after the
  // window has gone; that alone must not turn a good ending into status 1.
  desktop::quiet_late_wakeups();
  const std::string drivers = desktop::video_drivers_to_try(SDL_getenv("SDL_VIDEODRIVER"), SDL_getenv("WAYLAND_DISPLAY"),
                                                            SDL_getenv("XDG_RUNTIME_DIR"));
  if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    host_error(std::string("cannot open the display: ") + SDL_GetError());
    return false;
  }
  sdl_up_ = true;
  if (!desktop::shows_on_a_display(SDL_GetCurrentVideoDriver(), SDL_getenv("SDL_VIDEODRIVER"))) {
    host_error(std::string("cannot open the display: no display server answers (DISPLAY and WAYLAND_DISPLAY "
                           "unset or unreachable); SDL would fall back to its invisible '") +
               SDL_GetCurrentVideoDriver() + "' driver");
    return false;
  }
  const uint32_t events = SDL_RegisterEvents(3);
  if (events == static_cast<uint32_t>(-1)) {
    host_error(std::string("cannot register the window's events: ") + SDL_GetError());
    return false;
  }
  frame_event_ = events;
  program_ended_event_ = events + 1;
  signal_event_ = events + 2;
  return true;
}

void Desktop::start_machine() {
  sound_ = std::make_unique<SoundOut>(*clock_);
  sound_->set_device(settings_.audio_device);
  // The card is opened at the PC's first sound, on the machine's thread,
  // and again at its first after each long silence.
  const auto open_card = [this] {
    std::string why, note;
    const bool opened = sound_->open(why, note);
    if (!note.empty()) host_error(note);
    if (opened) {
      room_->card_opened();
      // The machine makes the sound: on a busy host it must not wait behind
      // other programs longer than the ring lasts. Where the system allows,
      // it runs ahead of them (it sleeps most of the time). Asked once: the
      // asking may go through the session's bus.
      if (!priority_asked_) SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
      priority_asked_ = true;
      return true;
    }
    if (!why.empty()) host_error("no sound (" + why + "); the show runs silent");  // else said already
    clock_->set_longest_sleep(0);  // on the machine's thread: nothing to feed
    clock_->set_output_room(nullptr);  // nor anything to wait for
    return false;
  };
  gate_ = std::make_unique<desktop::StartGate>(
      sound_->ring(), desktop::kStartFrames,
      desktop::StartGate::Card{open_card, [this] { sound_->start(); }, [this] { sound_->close_card(); }});
  volume_percent_ = settings_.volume_percent;
  sound_->set_gain(desktop::volume_gain(volume_percent_, false));
  mixer_ = std::make_unique<pc::audio::Mixer>(*gate_);
  sound_->rest_while_silent(*mixer_, *gate_);
  // The timeline waits for the card when the ring is full (back-pressure);
  // without a card to open, the opening's failure lets it go.
  room_ = std::make_unique<desktop::RingRoom>(sound_->ring());
  clock_->set_output_room(room_.get());

  pc::Hooks hooks;
  hooks.console = [this](const char* text, size_t length) {
    console_.write(text, length);
    console_tail_.write(text, length);
  };
  hooks.notice = [](const std::string& text) { host_error(text); };
  // Whether SDL has sound is known only after the window's first picture;
  // without it the card's opening fails at the PC's first sound and the
  // gate keeps nothing.
  hooks.audio = mixer_.get();
  hooks.frame = [this](const pc::DisplaySnapshot& frame) {
    if (!slot_.offer(frame)) return;
    startup_.frame_ready();
    push_user_event(frame_event_);
  };
  hooks.pause_frames = &desktop::pause_frames_while_waiting;
  if (key_log_.is_open()) hooks.typed = [this](pc::Nanos t, const pc::KeyStroke& key) { key_log_.typed(t, key); };
  machine_ = std::make_unique<pc::Pc>(host_config(options_), *clock_, std::move(hooks));

  program_thread_ = std::thread([this] {
    try {
      outcome_ = machine_->run(program_);
    } catch (const std::exception& e) {
      host_error(std::string("the show failed: ") + e.what());
      outcome_.status = kExitHostFailure;
    }
    sound_->ring().end();
    push_user_event(program_ended_event_);
  });
  // A paused PC goes on for a signal's stop and the show's shutdown.
  signals_.start([this] {
    machine_->host_stop(desktop::kSignalStop);
    clock_->set_paused(false);
    // A window that holds a show's last screen ends with the signal too.
    push_user_event(signal_event_);
  });
}

void Desktop::loop() {
  while (running_) {
    // How long to wait for an event: for ever, unless something is due.
    bool timed = false;
    uint32_t wait_ms = 0;
    const auto due_in = [&](uint32_t ms) {
      if (!timed || ms < wait_ms) wait_ms = ms;
      timed = true;
    };
    const uint32_t now_ms = SDL_GetTicks();
    // Without vsync, keep presents at least a refresh interval apart.
    if (frame_waiting_) {
      const uint32_t since = now_ms - last_present_ms_;
      due_in(presented_ && !window_.has_vsync() && since < window_.min_present_interval_ms()
                 ? window_.min_present_interval_ms() - since
                 : 0);
    }
    // A notice in the title goes when its time is up.
    if (notice_until_ms_ != 0) {
      if (now_ms >= notice_until_ms_) {
        notice_until_ms_ = 0;
        show_title();
      } else {
        due_in(notice_until_ms_ - now_ms);
      }
    }
    // The on-screen display's next step of its fade.
    if (const auto osd_ms = osd_.next_change_in_ms(now_ms)) due_in(*osd_ms);
    SDL_Event e;
    int got = !timed ? SDL_WaitEvent(&e) : wait_ms ? SDL_WaitEventTimeout(&e, static_cast<int>(wait_ms)) : SDL_PollEvent(&e);
    for (; got; got = SDL_PollEvent(&e)) handle(e);
    present_when_due();
    update_overlay();
    if (redraw_ && (window_.has_picture() || !window_.overlay().empty())) window_.redraw();
    redraw_ = false;
  }
}

// What the host draws over the picture now; the picture again when it
// changed.
void Desktop::update_overlay() {
  desktop::Overlay now = osd_.overlay(SDL_GetTicks());
  now.lines.insert(now.lines.end(), end_overlay_.lines.begin(), end_overlay_.lines.end());
  if (now == window_.overlay()) return;
  window_.set_overlay(std::move(now));
  redraw_ = true;
}

void Desktop::handle(const SDL_Event& e) {
  if (e.type == frame_event_) {
    frame_waiting_ = !holding_;
  } else if (e.type == program_ended_event_) {
    program_ended();
  } else if (e.type == signal_event_) {
    if (holding_) running_ = false;
  } else if (e.type == SDL_QUIT && holding_) {
    running_ = false;
  } else if (e.type == SDL_QUIT) {
    // The stop and the show's shutdown run on the PC's time: a paused PC
    // goes on.
    if (paused_) set_paused(false);
    machine_->host_stop(desktop::kWindowClosed);
  } else if (e.type == SDL_WINDOWEVENT) {
    const auto what = e.window.event;
    if (what == SDL_WINDOWEVENT_SIZE_CHANGED || what == SDL_WINDOWEVENT_EXPOSED) redraw_ = true;
  } else if (e.type == SDL_KEYDOWN) {
    on_key(e);
  }
}

void Desktop::on_key(const SDL_Event& e) {
  const desktop::KeyDecision d =
      desktop::decide_key(e.key.keysym.scancode, mods_of(e.key.keysym.mod), e.key.repeat != 0);
  if (holding_) {
    // The show has ended: its last screen stays until a key, as at a DOS
    // prompt; the window's own keys still work.
    if (d.action == desktop::HostAction::ToggleFullscreen) window_.toggle_fullscreen();
    else if (d.action == desktop::HostAction::Screenshot) save_screenshot();
    else if (d.action == desktop::HostAction::None && e.key.repeat == 0 && desktop::ends_pause(e.key.keysym.scancode))
      running_ = false;
    return;
  }
  if (paused_ && d.action != desktop::HostAction::Pause) {
    // The window's own keys work while paused; any other key only ends the
    // pause, as a PC's BIOS took the key that ended its pause for itself.
    if (d.action == desktop::HostAction::None) {
      if (e.key.repeat == 0 && desktop::ends_pause(e.key.keysym.scancode)) set_paused(false);
      return;
    }
  }
  if (d.key) machine_->host_key(*d.key);
  switch (d.action) {
    case desktop::HostAction::ToggleFullscreen: window_.toggle_fullscreen(); break;
    case desktop::HostAction::Screenshot: save_screenshot(); break;
    case desktop::HostAction::Pause: set_paused(!paused_); break;
    case desktop::HostAction::VolumeUp: set_volume(desktop::volume_step(volume_percent_, 1), false); break;
    case desktop::HostAction::VolumeDown: set_volume(desktop::volume_step(volume_percent_, -1), false); break;
    case desktop::HostAction::Mute: set_volume(volume_percent_, !muted_); break;
    case desktop::HostAction::None: break;
  }
}

// The program has ended on its own thread. A show that could not play keeps
// its last screen, kelvra's line beneath the show's text, until a key or a
// close; any other ending closes the window.
void Desktop::program_ended() {
  if (program_thread_.joinable()) program_thread_.join();
  outcome_known_ = true;
  const desktop::EndSeen seen{!outcome_.stopped.has_value(), outcome_.status, console_tail_.last_line()};
  const std::string dir = options_.show_dir;
  end_ = desktop::judge_end(seen, dir, [&dir] { return desktop::data_file_trouble(dir); });
  if (!end_.could_not_play || !window_.is_open()) {
    if (end_.could_not_play) host_error(end_.hint);
    running_ = false;
    return;
  }
  host_error(end_.hint);
  // The screen as the program left it, without the cursor: kelvra's line
  // stands where the prompt would have come.
  pc::DisplaySnapshot screen = machine_->snapshot();
  const int row = screen.cursor_offset / desktop::kOverlayColumns;
  screen.cursor_start |= 0x20;  // CRTC Cursor Start: cursor off
  slot_.take();
  frame_waiting_ = false;
  holding_ = true;
  end_overlay_ = desktop::hint_beneath(end_.hint, row);
  update_overlay();
  window_.show(pc::render_indexed(screen));
  redraw_ = false;
}

void Desktop::set_paused(bool paused) {
  paused_ = paused;
  osd_.set_paused(paused);
  clock_->set_paused(paused);
  sound_->set_paused(paused);
  show_title();
}

void Desktop::set_volume(int percent, bool muted) {
  const bool changed_level = percent != volume_percent_;
  volume_percent_ = percent;
  muted_ = muted;
  sound_->set_gain(desktop::volume_gain(percent, muted));
  std::string why;
  if (changed_level && !settings_store_.remember(desktop::kVolumeKey, std::to_string(percent), why))
    host_error("the volume is not remembered: " + why);
  notice(muted ? "muted" : "volume " + std::to_string(percent) + "%");
}

// The title: the window's name, "paused" while paused; a notice over it for
// a moment.
void Desktop::show_title() {
  if (notice_until_ms_ == 0) window_.set_title(paused_ ? "kelvra - paused" : "kelvra");
}

void Desktop::save_screenshot() {
  if (!window_.has_picture()) return;
  std::string warning;
  const std::string dir = desktop::screenshot_dir_here(warning);
  if (!warning.empty()) host_error(warning);
  std::error_code ec;
  if (dir.empty() || (std::filesystem::create_directories(dir, ec), ec)) {
    notice("screenshot not saved: no pictures folder" + (ec ? " (" + dir + ": " + ec.message() + ")" : std::string()));
    return;
  }
  desktop::SavedShot saved;
  std::string why;
  if (desktop::save_screenshots(dir, window_.shown(), saved, why)) {
    std::fprintf(stderr, "kelvra: saved %s and %s\n", saved.native_path.c_str(), saved.wide_path.c_str());
    notice("saved " + std::filesystem::path(saved.native_path).filename().string() + " in " + dir);
  } else {
    notice("screenshot not saved: " + why);
  }
}

// A short notice in the window's title; a failure also in full on standard
// error.
void Desktop::notice(const std::string& text) {
  if (text.find("not ") != std::string::npos) host_error(text);
  window_.set_title("kelvra - " + text);
  osd_.say(text, SDL_GetTicks());
  notice_until_ms_ = SDL_GetTicks() + kNoticeMs;
}

void Desktop::present_when_due() {
  if (!frame_waiting_) return;
  if (presented_ && !window_.has_vsync() && SDL_GetTicks() - last_present_ms_ < window_.min_present_interval_ms())
    return;
  frame_waiting_ = false;
  if (auto frame = slot_.take()) present(*frame);
}

void Desktop::present(const pc::DisplaySnapshot& frame) {
  window_.show(pc::render_indexed(frame));
  last_present_ms_ = SDL_GetTicks();
  presented_ = true;
  redraw_ = false;
}

int Desktop::close() {
  if (program_thread_.joinable()) {
    // Closed while the program runs (this thread gave up): it ends in order first.
    if (running_) machine_->request_stop(desktop::kWindowClosed);
    sound_->forgo();  // a card the machine waits for will not come
    program_thread_.join();
    outcome_known_ = true;
  }
  if (outcome_known_) {
    outcome_known_ = false;
    signals_.finish();
    status_ = outcome_.status;
    if (outcome_.stopped == pc::StopReason::by_host(desktop::kSignalStop) && signals_.caught() != 0) status_ = 128 + signals_.caught();
    if (!window_.is_open()) status_ = kExitHostFailure;
    if (end_.could_not_play) status_ = desktop::kExitCouldNotPlay;
    remember_settings();
  }
  // A session that never began writes no script.
  if (!machine_) key_log_.abandon();
  if (std::string error; !key_log_.close(error)) {
    host_error(error);
    if (status_ == 0) status_ = kExitHostFailure;
  }
  signals_.finish();
  if (sound_) {
    sound_->close();
    if (has_sound_) print_audio_stats();
    has_sound_ = false;
  }
  window_.close();
  if (sdl_up_) SDL_Quit();
  sdl_up_ = false;
  return status_;
}

// The window's size, for the next time; and the settings file made, where
// the volume still came from the old volume file.
void Desktop::remember_settings() {
  if (!window_.is_open()) return;
  std::string why;
  const desktop::Size size = window_.windowed_size();
  const bool sized = size.w >= desktop::kSmallestWindowSize.w && size.h >= desktop::kSmallestWindowSize.h;
  if (sized && !(size == settings_store_.settings().window) &&
      !settings_store_.remember(desktop::kWindowKey, desktop::window_size_text(size), why))
    host_error("the window's size is not remembered: " + why);
  if (settings_store_.from_old_volume_file() &&
      !settings_store_.remember(desktop::kVolumeKey, std::to_string(volume_percent_), why))
    host_error("the volume is not remembered: " + why);
}

void Desktop::print_audio_stats() const {
  const char* stats = SDL_getenv("KELVRA_AUDIO_STATS");
  if (!stats || !*stats) return;
  const desktop::AudioRing& ring = sound_->ring();
  std::fprintf(stderr,
               "kelvra: audio: started %d, pulled %lld frames, rested %lld, underrun %lld in %lld gaps (longest %lld "
               "frames), dropped %lld, average fill after a pull %lld frames (target %d), trim %d ppm, card rate %+d "
               "ppm, host wake-ups %lld, waits for the card %lld (longest %.1f ms), closed in silence %d\n",
               gate_->starts(), static_cast<long long>(ring.frames_pulled()),
               static_cast<long long>(ring.rest_frames()),
               static_cast<long long>(ring.underrun_frames()), static_cast<long long>(ring.gaps()),
               static_cast<long long>(ring.longest_gap_frames()), static_cast<long long>(ring.dropped_frames()),
               static_cast<long long>(sound_->hold().average()), desktop::kRingTargetFrames, clock_->requested_trim(),
               sound_->hold().card_rate_ppm(), static_cast<long long>(clock_->sleeps()),
               static_cast<long long>(clock_->room_waits()), static_cast<double>(clock_->longest_room_wait_ns()) / 1e6,
               gate_->closes());
}

}  // namespace sdl
