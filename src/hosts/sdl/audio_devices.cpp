/*
 * Copies SDL's driver and output names into the caller's strings while audio is up, since SDL's
 * pointers may not outlast it.
 */
#include "hosts/sdl/audio_devices.h"

#include <SDL.h>

namespace sdl {

bool audio_output_names(std::vector<std::string>& names, std::string& driver, std::string& why) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = SDL_GetError();
    return false;
  }
  driver = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "";
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
  // SDL counts initialisations, so this undoes only the one above.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return true;
}

}  // namespace sdl
