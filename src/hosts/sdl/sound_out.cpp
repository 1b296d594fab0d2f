#include "hosts/sdl/sound_out.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>

#include "pc/audio/listening.h"

namespace sdl {

namespace {

// ALSA's library prints its own complaints on standard error while SDL tries
// its devices ("ALSA lib confmisc.c:855: cannot find card '0'"); SDL's one
// reason, which the window passes on in a line of its own, says it all. The
// library is SDL's, reached at run time, so it is silenced the same way.
void alsa_says_nothing(const char*, int, const char*, int, const char*, ...) {}

void quieten_alsa() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
  if (!alsa) alsa = dlopen("libasound.so.2", RTLD_LAZY);
  if (!alsa) return;
  auto set_handler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set_handler) set_handler(&alsa_says_nothing);
}

}  // namespace

bool SoundOut::init(std::string& why) {
  quieten_alsa();
  sdl_sound_up_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (!sdl_sound_up_) why = SDL_GetError();
  {
    std::lock_guard<std::mutex> lock(setup_mutex_);
    setup_ = sdl_sound_up_ ? Setup::kUp : Setup::kNone;
  }
  setup_done_.notify_all();
  return sdl_sound_up_;
}

void SoundOut::forgo() {
  {
    std::lock_guard<std::mutex> lock(setup_mutex_);
    if (setup_ == Setup::kPending) setup_ = Setup::kNone;
  }
  setup_done_.notify_all();
}

bool SoundOut::open(std::string& why, std::string& note) {
  {
    std::unique_lock<std::mutex> lock(setup_mutex_);
    setup_done_.wait(lock, [this] { return setup_ != Setup::kPending; });
    if (setup_ == Setup::kNone) {
      why.clear();
      return false;
    }
  }
  SDL_AudioSpec want{};
  want.freq = desktop::kAudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = desktop::kDeviceFrames;
  want.callback = &SoundOut::callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to what the card takes, and the
  // callback always sees 48 kHz mono frames, kDeviceFrames at a time.
  SDL_AudioDeviceID device = 0;
  if (!device_name_.empty()) {
    device = SDL_OpenAudioDevice(device_name_.c_str(), 0, &want, &have, 0);
    if (device == 0) {
      note = "the sound output '" + device_name_ + "' does not open (" + SDL_GetError() +
             "; 'kelvra --list-audio' lists them); the default one plays";
      // The default from now on: the card opens again after each long
      // silence, and this is said once.
      device_name_.clear();
    }
  }
  if (device == 0) device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    why = SDL_GetError();
    return false;
  }
  std::lock_guard<std::mutex> lock(card_mutex_);
  device_ = device;
  started_ = false;
  return true;
}

void SoundOut::rest_while_silent(const pc::audio::Mixer& mixer, desktop::StartGate& gate) {
  quiet_ = std::make_unique<desktop::QuietSleep>(mixer, ring_, gate);
  clock_.set_longest_sleep(desktop::kLongestSleepNs, quiet_.get());
}

void SoundOut::start() {
  std::lock_guard<std::mutex> lock(card_mutex_);
  started_ = true;
  // Started while paused, it plays from the pause's end.
  if (device_ != 0 && !paused_) SDL_PauseAudioDevice(device_, 0);
}

void SoundOut::set_paused(bool paused) {
  std::lock_guard<std::mutex> lock(card_mutex_);
  paused_ = paused;
  // A card not yet started stays as it is: the start gate starts it.
  if (device_ != 0 && started_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void SoundOut::close_card() {
  std::lock_guard<std::mutex> lock(card_mutex_);
  if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a callback under way
  device_ = 0;
  started_ = false;
}

void SoundOut::close() {
  forgo();
  close_card();
  if (sdl_sound_up_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  sdl_sound_up_ = false;
}

void SoundOut::callback(void* user, Uint8* stream, int bytes) {
  auto& self = *static_cast<SoundOut*>(user);
  auto* out = reinterpret_cast<int16_t*>(stream);
  const size_t frames = static_cast<size_t>(bytes) / sizeof(int16_t);
  // Only the PC's frames take the gain: the rest is silence, 0 at any gain.
  const size_t from_ring = self.ring_.pull(out, frames);
  // The window's volume, through the mixer's own soft limit so that a loud
  // show is bent, never clipped.
  pc::audio::apply_listening_gain(out, from_ring, self.gain_.load(std::memory_order_relaxed));
  // While the PC rests, the ring empties on purpose: its fill says nothing
  // about the card's pace, and the trim stays as it was.
  if (!self.ring_.resting())
    self.clock_.request_trim(self.hold_.after_pull(static_cast<int64_t>(self.ring_.queued())));
}

}  // namespace sdl
