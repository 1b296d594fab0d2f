/*
 * Translates between the text of a key script and a list of keystrokes with their times. Parsing
 * splits the text at white space and keeps a running time: a delay token moves it on, and any
 * other token must name a key, which is stamped with the time reached. Formatting goes the other
 * way, writing delays in nanoseconds and choosing for each key a token that parses back to the
 * same codes. Delays are worked out in integers throughout, and both a single delay and the whole
 * script are held to the same limit.
 */
#include "hosts/keys/key_script.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "files/whole_file.h"

namespace keys {

namespace {

struct NamedKey {
  const char* name;
  uint8_t scan;
  uint8_t ascii;
};

// An ascii of 0 stands for a key that gives no character, such as an arrow.
constexpr NamedKey kNamed[] = {
    {"esc", 0x01, 0x1B},   {"enter", 0x1C, 0x0D}, {"space", 0x39, 0x20}, {"tab", 0x0F, 0x09},
    {"backspace", 0x0E, 0x08}, {"up", 0x48, 0},   {"down", 0x50, 0},     {"left", 0x4B, 0},
    {"right", 0x4D, 0},    {"home", 0x47, 0},     {"end", 0x4F, 0},      {"pgup", 0x49, 0},
    {"pgdn", 0x51, 0},     {"ins", 0x52, 0},      {"del", 0x53, 0},      {"f1", 0x3B, 0},
    {"f2", 0x3C, 0},       {"f3", 0x3D, 0},       {"f4", 0x3E, 0},       {"f5", 0x3F, 0},
    {"f6", 0x40, 0},       {"f7", 0x41, 0},       {"f8", 0x42, 0},       {"f9", 0x43, 0},
    {"f10", 0x44, 0},      {"f11", 0x85, 0},      {"f12", 0x86, 0},
};

// Scan codes of the US keyboard's printable keys, unshifted then shifted.
constexpr const char* kRows[][2] = {
    {"1234567890-=", "!@#$%^&*()_+"},
    {"qwertyuiop[]", "QWERTYUIOP{}"},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?"},
};
// The scan code of each row's first key, to which the position in the row is added. '#' and '3'
// are both at position 2 of the first row, so both give 0x02 + 2 = 0x04.
constexpr uint8_t kRowFirstScan[] = {0x02, 0x10, 0x1E, 0x2B};

std::optional<uint8_t> scan_of_printable(char c) {
  for (int r = 0; r < 4; ++r)
    for (int shifted = 0; shifted < 2; ++shifted) {
      const std::string row = kRows[r][shifted];
      const auto pos = row.find(c);
      if (pos != std::string::npos) return static_cast<uint8_t>(kRowFirstScan[r] + pos);
    }
  return std::nullopt;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<pc::KeyStroke> key_by_name(const std::string& token) {
  // A raw key: two hex digits of scan code, then two of ascii. "0x4B00" gives scan 0x4B and ascii
  // 0, the same key as "left".
  if (token.size() == 6 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    uint16_t word = 0;
    for (size_t i = 2; i < 6; ++i) {
      const int digit = hex_digit(token[i]);
      if (digit < 0) return std::nullopt;
      word = static_cast<uint16_t>(word << 4 | digit);
    }
    return pc::KeyStroke{static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF)};
  }
  if (token.size() == 1) {
    const char c = token[0];
    if (c < 0x21 || c > 0x7E) return std::nullopt;
    const auto scan = scan_of_printable(c);
    if (!scan) return std::nullopt;
    return pc::KeyStroke{*scan, static_cast<uint8_t>(c)};
  }
  std::string lower;
  // Names match in either case, unlike single characters, where 'a' and 'A' share a scan code but
  // differ in ascii.
  for (char c : token) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "ctrl-c") return pc::KeyStroke{0x2E, 0x03, pc::KeyStroke::CtrlC};
  if (lower == "ctrl-break") return pc::KeyStroke{0x46, 0x00, pc::KeyStroke::CtrlBreak};
  if (lower == "stop") return pc::KeyStroke{0, 0, pc::KeyStroke::HostStop, kStopKey};
  for (const auto& k : kNamed)
    if (lower == k.name) return pc::KeyStroke{k.scan, k.ascii};
  return std::nullopt;
}

std::string key_token(const pc::KeyStroke& key) {
  switch (key.special) {
    case pc::KeyStroke::HostStop:
      return "stop";  // the show cannot tell one host's stop from another
    case pc::KeyStroke::CtrlC:
      return "ctrl-c";
    case pc::KeyStroke::CtrlBreak:
      return "ctrl-break";
    case pc::KeyStroke::None:
      break;
  }
  if (key.ascii > 0x20 && key.ascii < 0x7F) {
    const std::string printable(1, static_cast<char>(key.ascii));
    // The character alone is used only if it parses back to this very key. A '5' with scan code
    // 0x4C would come back as 0x06, so it is written raw as "0x4C35".
    if (key_by_name(printable) == key) return printable;
  }
  for (const auto& k : kNamed)
    if (k.scan == key.scan && k.ascii == key.ascii) return k.name;
  char raw[8];
  std::snprintf(raw, sizeof raw, "0x%02X%02X", key.scan, key.ascii);
  return raw;
}

namespace {

// The units a delay may be written in, by suffix; a number without one is
// in seconds.
struct DelayUnit {
  const char* suffix;
  pc::Nanos ns_per_unit;  // 0: frames of the VGA's own clock
  bool fractions;         // the timeline has no finer unit than the nanosecond, frames are whole
};
// "s" must come after the other suffixes that end in it: tried first, it would cut "250ms" to
// "250m", which is not a number.
constexpr DelayUnit kUnits[] = {
    {"ms", 1'000'000, true}, {"us", 1'000, true}, {"ns", 1, false}, {"f", 0, false}, {"s", pc::kNanosPerSecond, true},
};
constexpr DelayUnit kSeconds{"", pc::kNanosPerSecond, true};

// Cuts the suffix off `number` and returns its unit. A suffix with nothing before it is left in
// place, and parse_decimal then refuses it.
const DelayUnit& unit_of(std::string& number) {
  for (const DelayUnit& u : kUnits) {
    const size_t n = std::char_traits<char>::length(u.suffix);
    if (number.size() > n && number.compare(number.size() - n, n, u.suffix) == 0) {
      number.resize(number.size() - n);
      return u;
    }
  }
  return kSeconds;
}

// Whole and fractional parts by hand, so that "0.1" is exactly 100 ms. The
// whole part is refused past `most` before it can overflow.
struct Decimal {
  // The fraction is frac / frac_scale: "0.25" gives 25 and 100.
  int64_t whole = 0, frac = 0, frac_scale = 1;
};
std::optional<Decimal> parse_decimal(const std::string& number, int64_t most) {
  Decimal d;
  bool seen_dot = false, seen_digit = false;
  for (char c : number) {
    if (c == '.' && !seen_dot) {
      seen_dot = true;
    } else if (c >= '0' && c <= '9') {
      seen_digit = true;
      if (!seen_dot) {
        // Tests the next value without computing it. With a limit of 100 and 10 read so far, a 0
        // passes (10 <= 100 / 10) and a 1 does not (10 > 99 / 10 = 9).
        if (d.whole > (most - (c - '0')) / 10) return std::nullopt;
        d.whole = d.whole * 10 + (c - '0');
      } else if (d.frac_scale < 1'000'000'000) {
        // Digits after the ninth are checked but dropped, which keeps frac below 1'000'000'000 and
        // its product with the unit within 64 bits.
        d.frac = d.frac * 10 + (c - '0');
        d.frac_scale *= 10;
      }
    } else {
      return std::nullopt;
    }
  }
  if (!seen_digit) return std::nullopt;
  return d;
}

}  // namespace

std::optional<pc::Nanos> parse_duration(const std::string& text) {
  std::string number = text;
  const DelayUnit& unit = unit_of(number);
  // The limit counted in the unit itself, so that the multiplication below cannot overflow.
  const int64_t most = unit.ns_per_unit ? kLongestDelay / unit.ns_per_unit : kLongestDelay / pc::frames_to_ns(1);
  const auto d = parse_decimal(number, most);
  if (!d || (!unit.fractions && d->frac != 0)) return std::nullopt;
  // "1.5ms" gives 1 * 1'000'000 + 5 * 1'000'000 / 10 = 1'500'000 ns.
  const pc::Nanos ns = unit.ns_per_unit ? d->whole * unit.ns_per_unit + d->frac * unit.ns_per_unit / d->frac_scale
                                        : pc::frames_to_ns(d->whole);
  // A whole part exactly at the limit can still be carried over it by its fraction.
  if (ns > kLongestDelay) return std::nullopt;
  return ns;
}

std::string longest_delay_words() {
  return std::to_string(kLongestDelay / (24 * 3600 * pc::kNanosPerSecond)) + " days";
}

bool parse_key_script(const std::string& script, std::vector<pc::ScriptedKey>& keys, std::string& error,
                      pc::Nanos* end) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::istringstream in(script.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0
                            ? script.substr(kByteOrderMark.size())
                            : script);
  std::string token;
  pc::Nanos at = 0;
  while (in >> token) {
    // A lone "+" is not a delay but the plus key.
    if (token[0] == '+' && token.size() > 1) {
      const auto d = parse_duration(token.substr(1));
      if (!d) {
        error = "not a delay: '" + token + "' (use +N seconds, +Nms, +Nus, +Nns or +Nf frames, at most " +
                longest_delay_words() + ")";
        return false;
      }
      // Compared by subtraction, so the sum is never formed when it would pass the limit; `at`
      // therefore stays within it.
      if (*d > kLongestDelay - at) {
        error = "the script runs past " + longest_delay_words() + " at '" + token + "'";
        return false;
      }
      at += *d;
      continue;
    }
    const auto key = key_by_name(token);
    if (!key) {
      error = "not a key: '" + token + "'";
      return false;
    }
    // Keys are appended as they are read, so after a later bad token the caller's list still holds
    // the ones before it.
    keys.push_back(pc::ScriptedKey{at, *key});
  }
  // Includes a delay after the last key: "5 +8s space +8s" has keys at 0 and 8 s and ends at 16 s.
  if (end) *end = at;
  return true;
}

// Text starting with '@' names a file to read; anything else is the script itself. A script whose
// first key is '@' needs a space in front of it.
std::optional<std::string> script_text(const std::string& given, std::string& error) {
  if (given.empty() || given[0] != '@') return given;
  return files::read_text(given.substr(1), kMostScriptFileBytes, error);
}

std::string format_key_script(const std::vector<pc::ScriptedKey>& keys) {
  std::string script;
  pc::Nanos at = 0;
  for (const pc::ScriptedKey& k : keys) {
    if (k.at > at) script += "+" + std::to_string(k.at - at) + "ns ";
    // Time never runs backwards: a key stamped earlier than the one before it is written with no
    // delay and so moves to that key's time.
    at = std::max(at, k.at);
    script += key_token(k.key) + "\n";
  }
  return script;
}

}  // namespace keys
