// Fades to black that read the palette back from the DAC, so they darken
// whatever is on the screen without touching its contents.
#pragma once

namespace picture {

// Colours 0 to 63 (all the colour text mode shows) to black over 129
// retraces; colours 64 to 255 stay as they are.
void fade_out_text();

// All 256 colours to black over 257 retraces; leaves the DAC all zero.
void fade_out_picture();

}  // namespace picture
