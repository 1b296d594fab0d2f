// Key scripts of headless runs: "5 +8s space +8s esc".
//
// Tokens are separated by spaces. A key is a printable character or a name
// (esc enter space tab backspace up down left right home end pgup pgdn ins
// del f1..f12 ctrl-c ctrl-break). "+N" (seconds, decimals allowed), "+Nms"
// and "+Nf" (frames of 70.086 Hz) move the script's time on; each key is
// typed at the script's time.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "pc/host_link.h"
#include "pc/timeline.h"

namespace headless {

std::optional<pc::KeyStroke> key_by_name(const std::string& token);

// The longest delay, and the longest script: 100 years.
constexpr pc::Nanos kLongestDelay = 3'155'760'000LL * pc::kNanosPerSecond;  // 100 years of 365.25 days

// A duration as the scripts write it without the '+': "8", "0.5", "8s",
// "250ms", "125us", "8000000000ns", "30f". nullopt when it is not one, or
// when it is longer than kLongestDelay.
std::optional<pc::Nanos> parse_duration(const std::string& text);

// Parses a whole script; on a bad token returns false and says which.
bool parse_key_script(const std::string& script, std::vector<pc::ScriptedKey>& keys, std::string& error);

}  // namespace headless
