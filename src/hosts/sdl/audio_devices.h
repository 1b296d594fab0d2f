// The host's sound outputs by name, as SDL lists them: `kelvra --list-audio`
// prints them, and a setting or --audio-device names one of them.
#pragma once
#include <string>
#include <vector>

namespace sdl {

// SDL's named sound outputs and the driver that names them; false with the
// reason when SDL has no sound. Sets up SDL's sound for the call alone.
bool audio_output_names(std::vector<std::string>& names, std::string& driver, std::string& why);

}  // namespace sdl
