// Inside the fitter, a starting palette made for the runs the budget allows
// rather than for the pixels.
#pragma once
#include <cstddef>

#include "authoring/fit_space.h"

namespace authoring::fit {

// The free runs of a cut about as fine as the budget allows (every run given
// its own mean, lambda searched over the whole range), clustered into 256
// colours. `cut_lambda` is the lambda of that cut, where the index choice's
// own search begins.
Palette6 palette_for_runs(const Target& t, size_t budget, double& cut_lambda);

}  // namespace authoring::fit
