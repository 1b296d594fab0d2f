// The small argument parser that kelvra-tool's authoring commands share.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace authoring {

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // --name VALUE
  std::set<std::string> flags;                // --name
  bool has(const std::string& f) const { return flags.count(f) > 0; }
};

// Options not in `flags` or `valued` are usage errors. False with `error` set.
bool parse_args(const std::vector<std::string>& in, const std::set<std::string>& flags,
                const std::set<std::string>& valued, Args& out, std::string& error);

// A whole unsigned number within [lo, hi], or nothing.
std::optional<uint64_t> parse_number(const std::string& s, uint64_t lo, uint64_t hi);

}  // namespace authoring
