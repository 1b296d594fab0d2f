// Key scripts, as the headless host types them and the window writes them
// (--keys-out): "5 +8s space +8s esc".
//
// Tokens are separated by white space. A key is a printable character, a
// name (esc enter space tab backspace up down left right home end pgup pgdn
// ins del f1..f12 ctrl-c ctrl-break) or any BIOS key word as 0xSSAA (scan
// code SS, character AA). "stop" is the host asking the show to end, as a
// closed window or a signal does. "+N" (seconds, decimals allowed), "+Nms",
// "+Nus", "+Nns" and "+Nf" (frames of 70.086 Hz) move the script's time on;
// each key is typed at the script's time, and the script lasts until its
// time at the end, so a last delay keeps keys coming until then.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pc/keys.h"
#include "pc/timeline.h"
#include "pc/types.h"

namespace keys {

// The hosts' code for the stop that "stop" types. A window closed is typed
// so too, so that a session's script ends its replay the same way.
constexpr pc::HostCode kStopKey{1};

std::optional<pc::KeyStroke> key_by_name(const std::string& token);

// The token that types `key` (its name where it has one, else 0xSSAA;
// "stop" for the host's stops), such that key_by_name gives it back.
std::string key_token(const pc::KeyStroke& key);

// The longest delay, and the longest script: the latest time a host may
// name on the timeline (pc::kLatestTime, a week).
constexpr pc::Nanos kLongestDelay = pc::kLatestTime;
// The same in words: "7 days".
std::string longest_delay_words();

// A duration as the scripts write it without the '+': "8", "0.5", "8s",
// "250ms", "125us", "8000000000ns", "30f". nullopt when it is not one, or
// when it is longer than kLongestDelay.
std::optional<pc::Nanos> parse_duration(const std::string& text);

// Parses a whole script; on a bad token returns false and says which.
// `end`, when given, gets the script's time after its last token. A UTF-8
// byte-order mark at its start (an editor's) is skipped.
bool parse_key_script(const std::string& script, std::vector<pc::ScriptedKey>& keys, std::string& error,
                      pc::Nanos* end = nullptr);

// A script as a command line gives it: the text itself, or "@FILE" for the
// text of FILE (as kelvra --keys-out writes one), read as what it is (a
// regular file of at most kMostScriptFileBytes). nullopt with one line
// naming the file and what is wrong.
constexpr size_t kMostScriptFileBytes = size_t{64} << 20;
std::optional<std::string> script_text(const std::string& given, std::string& error);

// The script that types each key at its exact time, one per line with the
// delay before it in nanoseconds: "+1523000001ns 5".
std::string format_key_script(const std::vector<pc::ScriptedKey>& keys);

}  // namespace keys
