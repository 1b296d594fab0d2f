// "did you mean ...?" for a command, an option or a value that is not known:
// the known words nearest to what was typed. Pure.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The word with its ASCII letters lower-cased: words are compared case aside.
std::string lowercase(std::string_view s);

// Letters left out, added, changed, or two side by side swapped: each one
// edit (the optimal string alignment distance).
size_t edit_distance(std::string_view a, std::string_view b);

// The known words that `typed` most likely meant, in the order given, case
// aside: the same word; else those it begins, or that begin it, when its
// letters (dashes aside) are two or more; else those fewest edits away,
// within a third of its letters, rounded (at least one). None when nothing is
// that near, or more than three are equally near: a guess among many helps no
// one.
std::vector<std::string> nearest_words(std::string_view typed, const std::vector<std::string>& known);

// "did you mean 'record'?", "did you mean 'pack-picture' or 'pack-sample'?",
// or "" when no known word is near.
std::string did_you_mean(std::string_view typed, const std::vector<std::string>& known);

}  // namespace cli
