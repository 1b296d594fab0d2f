// Inside the fitter, the palette's clustering between two index choices,
// with the runs of the choice held: Lloyd's steps over the runs' means,
// rounded to the DAC's 6 bits at every step or only at the end, and colours
// that serve little moved to split ones that serve a wide spread.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "authoring/fit_palette_refit.h"
#include "authoring/fit_space.h"

namespace authoring::fit {

// The steps of each clustering of the runs with their extents held.
inline constexpr int kReclusterSteps = 6;

// With the runs of the index choice held, the runs and the colours are
// clustered again, in two ways, and the better kept: from the palette as it
// is, rounded to the DAC's 6 bits at every step; and from where Lloyd's
// steps take the colours unrounded, rounded once at the end (rounded at
// every step a colour stops short of where its runs pull it). Then a few
// colours that serve little are moved to split ones that serve a wide
// spread. The packets that encoded the old stream still encode the new one,
// so the file can only shrink, and the error can only fall.
void recluster(const Target& t, Palette6& palette, std::vector<uint8_t>& idx, int iterations);

// Lloyd's k-means over the runs' means, weighted by their lengths, the
// centres (RGB) left unrounded until the end: rounded to the DAC's 6 bits at
// every step they stop short of where their runs pull them.
void cluster_means(const Target& t, const std::vector<Segment>& segs, std::vector<std::array<double, 3>>& centres,
                   int iterations);

}  // namespace authoring::fit
