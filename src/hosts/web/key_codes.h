// A browser's key (KeyboardEvent.code, the physical key whatever the
// layout) as the USB HID usage that the window's key table is written in
// (hosts/desktop/keymap.h), so that the page types what the window types.
#pragma once
#include <string_view>

#include "hosts/desktop/keymap.h"

namespace web {

// The usage of a key by its code ("KeyA", "Digit1", "Escape", "F12",
// "NumpadEnter", ...); 0 for a code the table does not know.
int hid_usage_of_code(std::string_view code);

// The page's choice for a key: the window's (desktop::decide_key), but F11,
// which a browser keeps for its own full screen, makes the page's full
// screen there, as Alt+Enter does.
desktop::KeyDecision decide_page_key(int hid_usage, desktop::KeyMods mods, bool repeat);

}  // namespace web
