/*
 * Turns a browser's key code into a USB HID usage and decides what the page does with such a
 * usage. Codes whose usages run in sequence are computed from their last characters; the rest are
 * looked up in a table, and an unknown code gives 0. The decision answers F11 itself when Shift,
 * Ctrl and Alt are up, and leaves other keys to the desktop's rules.
 */
#include "hosts/web/key_codes.h"

#include <array>
#include <utility>

namespace web {
namespace {

constexpr int kHidF11 = 68;

// The codes of the UI Events standard whose usage is not found by a rule
// below (letters, digits, F1 to F12, keypad digits).
constexpr std::pair<std::string_view, int> kNamed[] = {
    {"Enter", 40},          {"Escape", 41},        {"Backspace", 42},      {"Tab", 43},
    {"Space", 44},          {"Minus", 45},         {"Equal", 46},          {"BracketLeft", 47},
    {"BracketRight", 48},   {"Backslash", 49},     {"Semicolon", 51},      {"Quote", 52},
    {"Backquote", 53},      {"Comma", 54},         {"Period", 55},         {"Slash", 56},
    {"CapsLock", 57},       {"PrintScreen", 70},   {"ScrollLock", 71},     {"Pause", 72},
    {"Insert", 73},         {"Home", 74},          {"PageUp", 75},         {"Delete", 76},
    {"End", 77},            {"PageDown", 78},      {"ArrowRight", 79},     {"ArrowLeft", 80},
    {"ArrowDown", 81},      {"ArrowUp", 82},       {"NumLock", 83},        {"NumpadDivide", 84},
    {"NumpadMultiply", 85}, {"NumpadSubtract", 86}, {"NumpadAdd", 87},     {"NumpadEnter", 88},
    {"Numpad0", 98},        {"NumpadDecimal", 99}, {"IntlBackslash", 100}, {"ContextMenu", 101},
    // Browsers have named the media keys both ways.
    {"AudioVolumeMute", 127}, {"VolumeMute", 127}, {"AudioVolumeUp", 128}, {"VolumeUp", 128},
    {"AudioVolumeDown", 129}, {"VolumeDown", 129},
    {"ControlLeft", 224},   {"ShiftLeft", 225},    {"AltLeft", 226},       {"MetaLeft", 227},
    {"ControlRight", 228},  {"ShiftRight", 229},   {"AltRight", 230},      {"MetaRight", 231},
    // Older names of the Meta keys.
    {"OSLeft", 227},        {"OSRight", 231},
};

// The number after a prefix ("F12" -> 12), or -1.
int number_after(std::string_view code, std::string_view prefix) {
  if (code.size() <= prefix.size() || code.substr(0, prefix.size()) != prefix) return -1;
  int n = 0;
  for (const char c : code.substr(prefix.size())) {
    // The bound is tested before a digit is added, so n stays within 999 and a long run of digits
    // cannot overflow: "F1000" gives -1 at its fourth digit.
    if (c < '0' || c > '9' || n > 99) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

int hid_usage_of_code(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') return 4 + (code[3] - 'A');
  // The usages run from 1 to 9 and then 0: "Digit1" gives 30, "Digit9" 38, "Digit0" 39.
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9')
    return code[5] == '0' ? 39 : 30 + (code[5] - '1');
  if (const int f = number_after(code, "F"); f >= 1 && f <= 12) return 58 + (f - 1);
  // "Numpad9" gives 97; "Numpad0" follows it at 98, so the table holds it.
  if (code.size() == 7 && code.substr(0, 6) == "Numpad" && code[6] >= '1' && code[6] <= '9') return 89 + (code[6] - '1');
  for (const auto& [name, usage] : kNamed)
    if (name == code) return usage;
  return 0;
}

desktop::KeyDecision decide_page_key(int hid_usage, desktop::KeyMods mods, bool repeat) {
  if (hid_usage == kHidF11 && !mods.shift && !mods.ctrl && !mods.alt) {
    desktop::KeyDecision d;
    // A held F11 gets an empty decision for its repeats, so the screen does not flip back and
    // forth.
    if (!repeat) d.action = desktop::HostAction::ToggleFullscreen;
    return d;
  }
  return desktop::decide_key(hid_usage, mods, repeat);
}

}  // namespace web
