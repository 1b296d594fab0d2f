// The show driver's early end, for the loaders beside it. Private to the show.
#pragma once

namespace show {

// Ends the program early with exit status 0, shutting the voice driver down
// first when it was started.
[[noreturn]] void end_early();

}  // namespace show
