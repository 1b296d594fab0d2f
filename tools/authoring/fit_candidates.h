// Inside the fitter, the index choice's first stage: the palette colours
// each pixel may take.
#pragma once
#include <cstdint>
#include <vector>

#include "authoring/fit_space.h"

namespace authoring::fit {

// The k nearest different palette colours of every pixel, nearest first
// (equally near ones by entry): k entries a pixel.
std::vector<uint8_t> nearest_candidates(const Target& t, const Colours& pal, int k);

}  // namespace authoring::fit
