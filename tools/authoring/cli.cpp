/*
 * Sorts a command line into positionals, flags and named values, and reads bounded numbers.
 */
#include "authoring/cli.h"

#include <charconv>

namespace authoring {

bool parse_args(const std::vector<std::string>& in, const std::set<std::string>& flags,
                const std::set<std::string>& valued, Args& out, std::string& error) {
  for (size_t i = 0; i < in.size(); ++i) {
    const std::string& a = in[i];
    if (a == "-h") {
      // Stored under the long name, so has("--help") finds both spellings.
      out.flags.insert("--help");
    } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
      if (flags.count(a) || a == "--help") {
        out.flags.insert(a);
      } else if (valued.count(a)) {
        if (i + 1 >= in.size()) {
          error = a + " needs a value";
          return false;
        }
        // Takes the next argument whatever it looks like, even one that starts with dashes.
        out.values[a] = in[++i];
      } else {
        error = "unknown option " + a;
        return false;
      }
    } else {
      out.positional.push_back(a);
    }
  }
  return true;
}

std::optional<uint64_t> parse_number(const std::string& s, uint64_t lo, uint64_t hi) {
  uint64_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it can't use, so the pointer test refuses "12x".
  if (ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi) return std::nullopt;
  return v;
}

}  // namespace authoring
