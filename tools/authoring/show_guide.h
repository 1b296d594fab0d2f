// What an author needs to know of the show, in words: the slots and their
// buffers, and the order in which the samples are played on each path.
#pragma once
#include <string>
#include <vector>

namespace authoring {

// Two lines: the play order on the D/A path and on the sound card path,
// with sample numbers 0 to 2 (kelvra.008, kelvra.009, kelvra.00a).
std::vector<std::string> play_order_lines();

// The README that `kelvra-tool new` leaves in an empty show folder.
std::string author_readme();

// The document file's text for a new show: the show only tests that the
// file is there.
std::string new_document_text();

}  // namespace authoring
