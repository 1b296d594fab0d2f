// The display of a picture file (format/picture_file.h) with a fade-in red,
// then green, then blue.
#pragma once
#include <cstdint>

#include "format/picture_file.h"
#include "pc/types.h"

namespace picture {

// Blanks the screen, clears it, decodes the first `loaded_bytes` bytes of
// `picture` into the frame buffer, unblanks and fades the palette in over
// 384 retraces. Expects mode 13h and an all-black DAC.
void show_picture(pc::FarPtr picture, uint16_t loaded_bytes);

// One step of the fade-in on one channel (0 red, 1 green, 2 blue): every
// working value below its target moves up by 2, or by 1 when that reaches it.
void advance_channel(format::Palette& working, const format::Palette& target, int channel);

}  // namespace picture
