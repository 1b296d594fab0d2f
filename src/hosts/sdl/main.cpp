// kelvra: the show in a window on the desktop.
//
// The show runs on its own thread against the emulated PC on a real-time
// clock (PacedClock); this (main) thread owns SDL: it turns window events into keys and
// stop requests, and presents the newest changed frame at the display's pace.
// Arguments are ignored: the show has no options.
#include <SDL.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <thread>

#include "pc/audio/audio_ring.h"
#include "pc/audio/mixer.h"
#include "pc/program.h"
#include "show/show.h"
#include "pc/machine.h"
#include "hosts/sdl/audio_hold.h"
#include "hosts/sdl/frame_slot.h"
#include "hosts/sdl/keymap.h"
#include "hosts/sdl/paced_clock.h"
#include "hosts/sdl/screenshot.h"
#include "hosts/sdl/view.h"

namespace {

constexpr int kExitHostFailure = 1;

void host_error(const std::string& what) { std::fprintf(stderr, "kelvra: %s\n", what.c_str()); }

// The PC's clock starts at the host's local date and time, as a PC's battery
// clock would have it; DOS knows only the years 1980 to 2099.
pc::MachineConfig host_config() {
  pc::MachineConfig config;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) && local.tm_year + 1900 >= 1980 && local.tm_year + 1900 <= 2099) {
    config.start_date = pc::DosDate{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
                                    static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_wday)};
    config.start_time = pc::DosTime{static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                                    static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec), 0};
  }
  return config;
}

// SIGINT and SIGTERM are taken by a thread of our own, not by a handler, so
// that they can ask the machine for its orderly shutdown like any other stop.
// Every thread blocks them; SIGUSR1 tells the watcher to end.
class SignalWatch {
 public:
  SignalWatch() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  }
  void start(pc::Machine& machine) {
    thread_ = std::thread([this, &machine] {
      for (;;) {
        int sig = 0;
        if (sigwait(&set_, &sig) != 0 || sig == SIGUSR1) return;
        int none = 0;
        caught_.compare_exchange_strong(none, sig);
        machine.request_stop(pc::StopReason::Signal);
      }
    });
  }
  void finish() {
    if (!thread_.joinable()) return;
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
  }
  int caught() const { return caught_.load(); }

 private:
  sigset_t set_;
  std::thread thread_;
  std::atomic<int> caught_{0};
};

sdl::KeyMods mods_of(uint16_t mod) {
  sdl::KeyMods m;
  m.shift = (mod & KMOD_SHIFT) != 0;
  m.ctrl = (mod & KMOD_CTRL) != 0;
  m.alt = (mod & KMOD_ALT) != 0;
  m.caps_lock = (mod & KMOD_CAPS) != 0;
  m.num_lock = (mod & KMOD_NUM) != 0;
  return m;
}

// SDL falls back to drivers that show nothing when no display server
// answers; a window there would be a show nobody sees. Asked for by name
// (SDL_VIDEODRIVER), they are taken as asked.
bool shows_on_a_display(const char* driver) {
  if (!driver) return false;
  if (const char* asked = SDL_getenv("SDL_VIDEODRIVER"); asked && *asked) return true;
  const std::string name = driver;
  return name != "offscreen" && name != "dummy" && name != "evdev";
}

// The sound card: opened once at start-up and kept until the end (mode
// changes never touch it). It stays paused until the ring first holds the
// start latency's worth of the PC's own frames; its callback only pulls from
// the ring and sets the clock's trim, so it never waits on the machine.
class SoundOut {
 public:
  explicit SoundOut(sdl::PacedClock& clock) : clock_(clock), hold_(sdl::kRingTargetFrames) {}
  ~SoundOut() { close(); }

  // False (with the reason) when there is no sound card to open.
  bool open(std::string& why) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      why = SDL_GetError();
      return false;
    }
    SDL_AudioSpec want{};
    want.freq = sdl::kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = sdl::kDeviceFrames;
    want.callback = &SoundOut::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to what the card takes, and the
    // callback always sees 48 kHz mono frames, kDeviceFrames at a time.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      why = SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    return true;
  }
  // Machine thread, once: the ring holds the start latency.
  void start() {
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
  }
  void close() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);  // waits for a callback under way
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  pc::audio::AudioRing& ring() { return ring_; }
  const sdl::LatencyHold& hold() const { return hold_; }

 private:
  static void callback(void* user, Uint8* stream, int bytes) {
    auto& self = *static_cast<SoundOut*>(user);
    auto* out = reinterpret_cast<int16_t*>(stream);
    const size_t frames = static_cast<size_t>(bytes) / sizeof(int16_t);
    self.ring_.pull(out, frames);
    const sdl::LatencyHold::Step step = self.hold_.after_pull(static_cast<int64_t>(self.ring_.queued()));
    for (int64_t left = step.skip; left > 0; left -= static_cast<int64_t>(self.skipped_.size()))
      self.ring_.pull(self.skipped_.data(), std::min(self.skipped_.size(), static_cast<size_t>(left)));
    self.clock_.request_trim(step.trim_ppm);
  }

  sdl::PacedClock& clock_;
  pc::audio::AudioRing ring_{sdl::kAudioRate / 5};  // 200 ms of room
  sdl::LatencyHold hold_;
  std::array<int16_t, 1024> skipped_{};  // where skipped frames go
  SDL_AudioDeviceID device_ = 0;
};

void push_user_event(uint32_t type) {
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
}

}  // namespace

int main(int, char**) {
  SignalWatch signals;  // before any thread exists, so that all inherit the mask

  // SDL would turn SIGINT into a quit event of its own; the watcher does it.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    host_error(std::string("cannot open the display: ") + SDL_GetError());
    return kExitHostFailure;
  }
  if (!shows_on_a_display(SDL_GetCurrentVideoDriver())) {
    host_error(std::string("cannot open the display: no display server answers (DISPLAY and WAYLAND_DISPLAY "
                           "unset or unreachable); SDL would fall back to its invisible '") +
               SDL_GetCurrentVideoDriver() + "' driver");
    SDL_Quit();
    return kExitHostFailure;
  }
  const uint32_t events = SDL_RegisterEvents(2);
  if (events == static_cast<uint32_t>(-1)) {
    host_error(std::string("cannot register the window's events: ") + SDL_GetError());
    SDL_Quit();
    return kExitHostFailure;
  }
  const uint32_t kFrameEvent = events;
  const uint32_t kShowEndedEvent = events + 1;

  int status = 0;
  {
    sdl::PacedClock clock;
    SoundOut sound(clock);
    std::string no_sound;
    const bool has_sound = sound.open(no_sound);
    if (!has_sound) host_error("no sound (" + no_sound + "); the show runs silent");
    sdl::StartGate gate(sound.ring(), sdl::kStartFrames, [&sound] { sound.start(); });
    pc::audio::Mixer mixer(gate);
    pc::Machine machine(host_config(), clock);
    machine.console_mirror = [](const char* text, size_t length) {
      std::fwrite(text, 1, length, stdout);
      std::fflush(stdout);
    };
    machine.notice = [](const std::string& text) { host_error(text); };
    // Without a sound card the PC makes no sound calls at all.
    if (has_sound) machine.audio = &mixer;

    sdl::FrameSlot slot;
    machine.set_frame_listener([&slot, kFrameEvent](const pc::DisplaySnapshot& frame) {
      if (slot.offer(frame)) push_user_event(kFrameEvent);
    });

    pc::RunOutcome outcome;
    std::thread show([&] {
      try {
        outcome = pc::run_program(machine, show::program());
      } catch (const std::exception& e) {
        host_error(std::string("the show failed: ") + e.what());
        outcome.status = kExitHostFailure;
      }
      push_user_event(kShowEndedEvent);
    });
    signals.start(machine);

    // The renderer takes longest to set up (tens of milliseconds): the PC
    // starts meanwhile, and its frames wait in the slot until the window can
    // show them. Without a window the show is stopped through its orderly
    // shutdown; what it printed has gone to standard output all the same.
    sdl::View view;
    std::string error;
    if (!view.open(error)) {
      host_error(error);
      machine.request_stop(pc::StopReason::HostClose);
      show.join();
      signals.finish();
      sound.close();
      SDL_Quit();
      return kExitHostFailure;
    }
    SDL_StopTextInput();  // keys are read by their scan codes

    bool running = true;
    bool frame_waiting = false;
    uint32_t last_present_ms = 0;
    while (running) {
      // Without vsync, keep presents at least a refresh interval apart.
      uint32_t hold_ms = 0;
      if (frame_waiting && !view.has_vsync()) {
        const uint32_t since = SDL_GetTicks() - last_present_ms;
        if (since < view.min_present_interval_ms()) hold_ms = view.min_present_interval_ms() - since;
      }
      SDL_Event e;
      int got = frame_waiting ? (hold_ms ? SDL_WaitEventTimeout(&e, static_cast<int>(hold_ms)) : SDL_PollEvent(&e))
                              : SDL_WaitEvent(&e);
      bool redraw = false;
      for (; got; got = SDL_PollEvent(&e)) {
        if (e.type == kFrameEvent) {
          frame_waiting = true;
        } else if (e.type == kShowEndedEvent) {
          running = false;
        } else if (e.type == SDL_QUIT) {
          machine.request_stop(pc::StopReason::HostClose);
        } else if (e.type == SDL_WINDOWEVENT) {
          const auto what = e.window.event;
          if (what == SDL_WINDOWEVENT_SIZE_CHANGED || what == SDL_WINDOWEVENT_EXPOSED) redraw = true;
        } else if (e.type == SDL_KEYDOWN) {
          const sdl::KeyDecision d =
              sdl::decide_key(e.key.keysym.scancode, mods_of(e.key.keysym.mod), e.key.repeat != 0);
          if (d.key) machine.host_key(*d.key);
          if (d.action == sdl::HostAction::ToggleFullscreen) {
            view.toggle_fullscreen();
          } else if (d.action == sdl::HostAction::Screenshot && view.shown().width > 0) {
            sdl::SavedShot saved;
            std::string why;
            if (sdl::save_screenshots(".", view.shown(), saved, why))
              std::fprintf(stderr, "kelvra: saved %s and %s\n", saved.native_path.c_str(), saved.wide_path.c_str());
            else
              host_error("screenshot not saved: " + why);
          }
        }
      }
      if (frame_waiting && (view.has_vsync() || SDL_GetTicks() - last_present_ms >= view.min_present_interval_ms())) {
        frame_waiting = false;
        if (auto frame = slot.take()) {
          view.show(pc::render_display(*frame));
          last_present_ms = SDL_GetTicks();
          redraw = false;
        }
      }
      if (redraw && view.shown().width > 0) view.redraw();
    }
    show.join();
    signals.finish();
    sound.close();
    if (const char* stats = SDL_getenv("KELVRA_AUDIO_STATS"); stats && *stats && has_sound) {
      const pc::audio::AudioRing& ring = sound.ring();
      std::fprintf(stderr,
                   "kelvra: audio: started %d, pulled %lld frames, underrun %lld, dropped %lld, "
                   "skipped %lld, average fill after a pull %lld frames (target %d), trim %d ppm, host wake-ups %lld\n",
                   gate.started() ? 1 : 0, static_cast<long long>(ring.frames_pulled()),
                   static_cast<long long>(ring.underrun_frames()), static_cast<long long>(ring.dropped_frames()),
                   static_cast<long long>(sound.hold().skipped()), static_cast<long long>(sound.hold().average()), sdl::kRingTargetFrames,
                   clock.requested_trim(), static_cast<long long>(clock.sleeps()));
    }
    status = outcome.status;
    if (outcome.stopped == pc::StopReason::Signal && signals.caught() != 0) status = 128 + signals.caught();
  }
  SDL_Quit();
  return status;
}
