#include "hosts/sdl/sound_out.h"

namespace sdl {

bool SoundOut::open(std::string& why) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = kAudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kDeviceFrames;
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
  clock_.set_longest_sleep(kLongestSleepNs);
  return true;
}

void SoundOut::rest_while_silent(const pc::audio::Mixer& mixer) {
  if (device_ == 0) return;
  quiet_ = std::make_unique<QuietSleep>(mixer, ring_);
  clock_.set_longest_sleep(kLongestSleepNs, quiet_.get());
}

void SoundOut::start() {
  if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

void SoundOut::close() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);  // waits for a callback under way
  device_ = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SoundOut::callback(void* user, Uint8* stream, int bytes) {
  auto& self = *static_cast<SoundOut*>(user);
  auto* out = reinterpret_cast<int16_t*>(stream);
  const size_t frames = static_cast<size_t>(bytes) / sizeof(int16_t);
  self.ring_.pull(out, frames);
  // While the PC rests, the ring empties on purpose: its fill says nothing
  // about the card's pace, and the trim stays as it was.
  if (!self.ring_.resting())
    self.clock_.request_trim(self.hold_.after_pull(static_cast<int64_t>(self.ring_.queued())));
}

}  // namespace sdl
