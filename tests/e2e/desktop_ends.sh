#!/usr/bin/env bash
# How a show that cannot play ends in the window, as a person meets it: a
# missing data file, a picture too large for its slot, a folder without a
# show. The window keeps the show's last screen with kelvra's line beneath
# it until a key or a close, the same line is on standard error, and the
# exit status is 3; ESC at the menu still ends at once with 0. Paths that
# name no show are answered before any window opens, and the desktop entry
# for a chosen show plays the show whose kelvra.doc it is handed.
#
# usage: bash desktop_ends.sh PATH-TO-kelvra PATH-TO-kelvra-tool
set -euo pipefail

kelvra=$(realpath "$1")
tool=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
. "$here/lib/xvfb.sh"

again_in_xvfb 98 280 "$0" "$kelvra" "$tool"

. "$here/lib/desktop.sh"

# --- Paths: each its own plain answer, status 2, no window ---
touch "$work/letter.txt"
mkdir -p "$work/named"
helper make-show "$work/named"
while IFS='|' read -r name path says; do
  set +e
  (cd "$work" && SDL_AUDIODRIVER=dummy timeout 20 "$kelvra" "$path" >"$work/out.txt" 2>"$work/err.txt")
  status=$?
  set -e
  [ "$status" -eq 2 ] || fail "$name: status $status, want 2"
  [ "$(cat "$work/err.txt")" = "kelvra: $says" ] || fail "$name: said '$(cat "$work/err.txt")', want 'kelvra: $says'"
  [ ! -s "$work/out.txt" ] || fail "$name: the show ran"
  echo "ok: $name: $says"
done <<'PATHS'
a folder that does not exist|/nonexistent/show|/nonexistent/show: no such folder
a file that is not a folder|letter.txt|letter.txt is a file, not a show folder: give the folder that holds the show's kelvra.doc
PATHS

# held NAME MENU-KEY: a show started in $show waits on its last screen after
# the menu key. The window's screen is checked against what F12 saves of it
# (the PC's own frame): the same text cell for cell, the show's last line
# the last of the console's, and kelvra's line (bright yellow) on the row
# beneath in the window and nowhere in the saved picture. Sets `hint`,
# kelvra's line on standard error.
held() {
  local name=$1 menu_key=$2
  start_kelvra SDL_AUDIODRIVER=dummy XDG_PICTURES_DIR="$work/pictures"
  xdotool key "$menu_key"
  for _ in $(seq 100); do grep -q "^kelvra: " "$work/err.txt" && break; sleep 0.1; done
  hint=$(grep "^kelvra: " "$work/err.txt" || true)
  [ -n "$hint" ] || fail "$name: no line from kelvra on standard error"
  [ "$(wc -l < "$work/err.txt")" -eq 1 ] || fail "$name: more than kelvra's one line: $(cat "$work/err.txt")"
  sleep 1.5
  kill -0 "$kelvra_pid" 2>/dev/null || fail "$name: the window did not wait for a key"
  shot held
  rm -rf "$work/pictures"
  xdotool key F12
  # Both pictures are whole once kelvra says where they went.
  for _ in $(seq 100); do grep -q "^kelvra: saved " "$work/err.txt" && break; sleep 0.1; done
  [ -f "$work/pictures/kelvra/kelvra-0001.png" ] || fail "$name: F12 saved nothing while held"
  convert "$work/pictures/kelvra/kelvra-0001.png" -depth 8 "$work/saved.ppm"
  python3 - "$helpers" "$work/held.ppm" "$work/saved.ppm" "$work/out.txt" <<'PY' || fail "$name: the held screen"
import importlib.util, sys
spec = importlib.util.spec_from_file_location("h", sys.argv[1]); h = importlib.util.module_from_spec(spec)
spec.loader.exec_module(h)
shown, saved = h.read_ppm(sys.argv[2]), h.read_ppm(sys.argv[3])
assert saved[:2] == (720, 400), f"the saved screen is {saved[:2]}, want the text screen's 720x400"
console = open(sys.argv[4]).read().rstrip("\n").split("\n")
area = h.fit_4x3(shown[0], shown[1])
want = h.text_ink(saved, (0, 0, 720, 400))
got = h.text_ink(shown, area)
last = max(i for i in range(2000) if want[i]) // 80
# The show's last line is on the screen's row where DOS put it, as printed.
message = console[-1]
assert last == len(console) - 1, f"the show's last text is on row {last}, the console's on line {len(console) - 1}"
# (A cell's ink is its average brightness: a full stop has too little.)
letters = [c != " " for c in message.ljust(80)]
inked = want[last * 80:last * 80 + 80]
assert all(l or not i for l, i in zip(letters, inked)) and sum(inked) >= 0.8 * sum(letters), f"row {last} is not '{message}'"
differ = [(i // 80, i % 80) for i in range((last + 1) * 80) if want[i] != got[i]]
assert not differ, f"the window's text differs from the PC's frame in cells {differ[:10]}"
assert not any(want[(last + 1) * 80:]), "kelvra's line is in the saved picture"
x0, y0, aw, ah = area
w = shown[0]
yellow = 0
for y in range(y0 + (last + 1) * ah // 25, y0 + (last + 2) * ah // 25):
    for x in range(x0, x0 + aw):
        if tuple(shown[2][(y * w + x) * 3:(y * w + x) * 3 + 3]) == (255, 255, 85):
            yellow += 1
assert yellow > 100, f"kelvra's line is not in bright yellow beneath the show's ({yellow} pixels)"
print(f"ok: the show's text as the PC left it, its last line '{message}' on row {last}, kelvra's beneath")
PY
}

# --- A missing data file: held until a key; status 3 ---
show="$work/missing"
mkdir "$show"
helper make-show "$show"
rm "$show/kelvra.003"
held "a missing file" 5
grep -qx "Data file(s) missing." "$work/out.txt" || fail "a missing file: the show's own message is not on standard output"
case "$hint" in
  *"kelvra.003 is missing"*"'kelvra-tool check .'"*) ;;
  *) fail "a missing file: kelvra's line does not name the file and the check: $hint" ;;
esac
xdotool key space
wait_exit "a key after a missing file" 10
[ "$status" -eq 3 ] || fail "a missing file: status $status, want 3"
echo "ok: a missing file: held until a key, status 3: $hint"

# --- A picture too large for its slot: held until the window closes ---
show="$work/oversize"
mkdir "$show"
helper make-show "$show"
head -c 44001 /dev/zero > "$show/kelvra.001"
held "an oversized picture" 5
case "$hint" in
  *"kelvra.001 is 44001 bytes, more than the 44000 of its slot"*) ;;
  *) fail "an oversized picture: kelvra's line does not say so: $hint" ;;
esac
xdotool key shift  # a key alone that types nothing: still held
sleep 0.5
kill -0 "$kelvra_pid" 2>/dev/null || fail "an oversized picture: Shift alone ended the hold"
helper close "$win"
wait_exit "a close after an oversized picture" 10
[ "$status" -eq 3 ] || fail "an oversized picture: status $status, want 3"
echo "ok: an oversized picture: held until the window closed, status 3"

# --- A folder without a show: the show's own message, then how to play one ---
show="$work/empty"
mkdir "$show"
start_kelvra SDL_AUDIODRIVER=dummy
for _ in $(seq 50); do grep -q "^kelvra: " "$work/err.txt" && break; sleep 0.1; done
grep -qx "I just wonder where the DOC file is..." "$work/out.txt" || fail "no show: the show's message is missing"
grep -q "kelvra --demo" "$work/err.txt" || fail "no show: no hint on standard error: $(cat "$work/err.txt")"
kill -s TERM "$kelvra_pid"
wait_exit "SIGTERM while held" 10
[ "$status" -eq 3 ] || fail "no show: status $status after SIGTERM, want 3"
echo "ok: no show: its own message, how to play one, status 3"

# --- ESC at the menu is the person's choice: at once, status 0, no line ---
show="$work/named"
start_kelvra SDL_AUDIODRIVER=dummy
wait_for_menu
xdotool key Escape
wait_exit "ESC at the menu" 10
[ "$status" -eq 0 ] || fail "ESC at the menu: status $status, want 0"
[ ! -s "$work/err.txt" ] || fail "ESC at the menu: kelvra said $(cat "$work/err.txt")"
echo "ok: ESC at the menu ends at once with status 0"

# --- The desktop entry for a chosen show, launched as a desktop does ---
# Its kelvra.doc in a folder with a space, handed to the entry's Exec line
# by GLib, as a file manager hands it.
chosen="$work/a chosen show"
mkdir "$chosen"
helper make-show "$chosen"
(cd "$work" && PATH="$(dirname "$kelvra"):$PATH" SDL_AUDIODRIVER=dummy \
  gio launch "$source_dir/data/kelvra-show.desktop" "$chosen/kelvra.doc" >"$work/out.txt" 2>"$work/err.txt") ||
  fail "gio launch: $(cat "$work/err.txt")"
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --name '^kelvra$' 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "the desktop entry opened no window"
launched=$(xdotool getwindowpid "$win")
wait_for_menu
xdotool windowfocus --sync "$win"
xdotool key Escape
for _ in $(seq 100); do kill -0 "$launched" 2>/dev/null || break; sleep 0.1; done
kill -0 "$launched" 2>/dev/null && fail "the show from the desktop entry did not end on ESC"
echo "ok: the desktop entry plays the show whose kelvra.doc it is given"

echo "PASS"
