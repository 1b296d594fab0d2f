// Inside the fitter, the index choice: for a palette, each pixel's
// candidate colours and a price a byte, the indices and packets with the
// least error + lambda x bytes.
#pragma once
#include <cstdint>
#include <vector>

#include "authoring/fit_space.h"

namespace authoring::fit {

// The price of a byte in the index choice: `after`, but `before` in the
// first `split_row` rows of each band.
struct Lambdas {
  double after = 0;
  double before = 0;
  int split_row = 0;
};

// Over one band, the indices and packets that minimise error + lambda x
// bytes, exact over each pixel's states: a literal, the head of a run and
// the run going on for each of its nearest colours, plus the runs of the
// pixel before in colours that are not among them, so that a run can go on
// through pixels whose nearest colours it is not among. Packet size limits
// are left to the encoder. The stream runs across row ends, and so does the
// search: a row's end is chosen with the next row in view (where one row
// ends in a run and the next starts with literals, a literal end may save
// the next packet's header). With --smooth each row is settled before the
// next, whose targets take its error.
// `cand` holds k candidates a pixel (fit_candidates.h); the band's indices
// are written into `out`, which holds the whole picture.
void assign_band(const Target& t, const Colours& pal, const std::vector<uint8_t>& cand, int k,
                 const Lambdas& lambdas, bool smooth, int band, uint8_t* out);

}  // namespace authoring::fit
