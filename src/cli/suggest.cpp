/*
 * Finds the known words closest to a mistyped one and phrases them as a question. Words are
 * compared in lower case but returned as the caller spelled them. Each known word falls into one
 * of three tiers (same, prefix, near), and only the best tier that holds anything is answered
 * from.
 */
#include "cli/suggest.h"

#include <algorithm>
#include <cctype>

namespace cli {

namespace {

constexpr size_t kMostSuggestions = 3;

// The letters that carry the word: "--demo" has four.
size_t letters(std::string_view s) { return s.size() - std::min(s.find_first_not_of('-'), s.size()); }

bool begins(std::string_view word, std::string_view start) { return word.substr(0, start.size()) == start; }

}  // namespace

std::string lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

size_t edit_distance(std::string_view a, std::string_view b) {
  // Three rows of the table: the one before the last is needed for a swap.
  std::vector<size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  // Row zero: making the first j letters of b from nothing takes j insertions.
  for (size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t changed = last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, changed});
      // "ab" against "ba" costs one edit here, before[0] + 1, where two changes would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) row[j] = std::min(row[j], before[j - 2] + 1);
    }
    // After both swaps `last` is the row just filled, `before` the one above it, and `row` the
    // oldest, free to be overwritten.
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

std::vector<std::string> nearest_words(std::string_view typed, const std::vector<std::string>& known) {
  const std::string t = lowercase(typed);
  const size_t typed_letters = letters(t);
  // Input of dashes alone, or none, carries nothing to compare.
  if (typed_letters == 0) return {};
  std::vector<std::string> same, prefix, near;
  // Four letters allow 1 edit, five allow 2, eight allow 3.
  size_t nearest = std::max<size_t>(1, (typed_letters + 1) / 3);
  for (const std::string& word : known) {
    const std::string k = lowercase(word);
    if (k == t) {
      same.push_back(word);
      continue;
    }
    if (typed_letters >= 2 && letters(k) >= 2 && (begins(k, t) || begins(t, k))) {
      prefix.push_back(word);
      continue;
    }
    const size_t d = edit_distance(t, k);
    // Never a word that shares nothing with what was typed.
    if (d > nearest || d >= letters(k)) continue;
    // A closer word lowers the bar and discards the farther ones; equal distances pile up.
    if (d < nearest) near.clear();
    nearest = d;
    near.push_back(word);
  }
  // A tier with more than three words ends the search with no answer; it does not fall through to
  // the next tier.
  for (auto* words : {&same, &prefix, &near})
    if (!words->empty()) return words->size() <= kMostSuggestions ? *words : std::vector<std::string>{};
  return {};
}

std::string did_you_mean(std::string_view typed, const std::vector<std::string>& known) {
  const std::vector<std::string> words = nearest_words(typed, known);
  if (words.empty()) return "";
  std::string text = "did you mean";
  // Three words come out as 'a', 'b' or 'c'.
  for (size_t i = 0; i < words.size(); ++i)
    text += (i == 0 ? " '" : i + 1 == words.size() ? " or '" : ", '") + words[i] + "'";
  return text + "?";
}

}  // namespace cli
