#!/usr/bin/env bash
# The kelvra window as a user meets it, on a virtual X server and a busy
# machine (two busy processes of the script's own): the menu on the text
# screen, keys typed into the window, a picture after its fade-in scaled at
# 4:3, both ways of presenting it (window surface and renderer) pixel for
# pixel the headless screen scaled sharp at 640x480 and 960x720, the host's
# keys kept from the show, ESC, and every other way of ending (window close,
# signals, Ctrl-C, Ctrl-Break), and no display.
#
# usage: bash desktop_window.sh PATH-TO-kelvra PATH-TO-kelvra-tool
set -euo pipefail

kelvra=$(realpath "$1")
tool=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/xvfb.sh"

if [ -z "${KELVRA_E2E_IN_X:-}" ]; then
  # Without a display: one line on standard error and status 1, with a
  # session's XDG_RUNTIME_DIR and without one (ssh, cron, a container), where
  # the Wayland library would have printed a line of its own first.
  runtime=$(mktemp -d)
  for with_runtime in yes no; do
    set +e
    if [ "$with_runtime" = yes ]; then
      err=$(cd "$runtime" && env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$runtime" timeout 20 "$kelvra" 2>&1 >/dev/null)
    else
      err=$(cd "$runtime" && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR XDG_CONFIG_HOME="$runtime" timeout 20 "$kelvra" 2>&1 >/dev/null)
    fi
    status=$?
    set -e
    what="no display (XDG_RUNTIME_DIR: $with_runtime)"
    [ "$status" -eq 1 ] || { echo "FAIL: $what: status $status, want 1"; exit 1; }
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || { echo "FAIL: $what: want one line, got: $err"; exit 1; }
    case "$err" in "kelvra: cannot open the display"*) ;; *) echo "FAIL: $what: not kelvra's line: $err"; exit 1 ;; esac
    echo "ok: $what: $err"
  done
  rm -rf "$runtime"

  again_in_xvfb 91 280 "$0" "$kelvra" "$tool"
fi

. "$here/lib/desktop.sh"
show="$work/show"
mkdir "$show"
helper make-show "$show"
start_load

pixel() { helper pixel "$work/$1.ppm" "$2" "$3"; }

# --- The menu, as the headless PC draws it, on the window's text screen ---
"$tool" run --dir "$show" --keys "+2s esc" --shot-at 1s:"$work/menu_ref.png" >/dev/null ||
  fail "the headless reference run failed"
convert "$work/menu_ref.png" -depth 8 "$work/menu_ref.ppm"

# The sound card is desktop_sound.sh's; here SDL's dummy driver keeps the
# host's sound (or its absence) out of what the window prints.
start_kelvra SDL_AUDIODRIVER=dummy XDG_PICTURES_DIR="$work/pictures"
wait_for_menu
menu_shown() {
  shot menu
  python3 - "$helpers" "$work/menu.ppm" "$work/menu_ref.ppm" <<'PY'

import importlib.util, sys
spec = importlib.util.spec_from_file_location("h", sys.argv[1]); h = importlib.util.module_from_spec(spec)
spec.loader.exec_module(h)
shown, ref = h.read_ppm(sys.argv[2]), h.read_ppm(sys.argv[3])
assert ref[:2] == (720, 400), f"the text screen is {ref[:2]}, want 720x400"
want = h.text_ink(ref, (0, 0, 720, 400))
got = h.text_ink(shown, h.fit_4x3(shown[0], shown[1]))
assert sum(want) > 100, "the reference holds no menu"
wrong = [(i // 80, i % 80) for i in range(2000) if want[i] != got[i]]
# The cursor's cell may be in the other half of its blink.
assert len(wrong) <= 1, f"cells (row, column) that differ from the PC's text screen: {wrong[:20]}"
lit = max(tuple(shown[2][i:i + 3]) for i in range(0, len(shown[2]), 3))
assert lit == (170, 170, 170), f"the text's colour is {lit}, want light grey 170,170,170"
print("ok: the menu on screen matches the PC's text screen cell by cell")
PY
}
# The next retrace and a present, however long a busy machine takes.
for attempt in $(seq 20); do
  if menu_shown >"$work/menu_check.txt" 2>&1; then break; fi
  [ "$attempt" -eq 20 ] && { cat "$work/menu_check.txt"; fail "the menu on screen"; }
  sleep 0.3
done
cat "$work/menu_check.txt"
grep -q " 5. None" "$work/out.txt" || fail "the menu's text did not reach standard output"

# --- A picture after its fade-in, in a window that is not 4:3 ---
xdotool windowsize --sync "$win" 900 600 || xdotool windowsize "$win" 900 600
sleep 0.3
xdotool key 5
read -r want1 < <(python3 -c "import importlib.util,sys
s=importlib.util.spec_from_file_location('h','$helpers');h=importlib.util.module_from_spec(s);s.loader.exec_module(h)
print(*h.after_fade_in(h.COLOUR_1))")
read -r want2 < <(python3 -c "import importlib.util,sys
s=importlib.util.spec_from_file_location('h','$helpers');h=importlib.util.module_from_spec(s);s.loader.exec_module(h)
print(*h.after_fade_in(h.COLOUR_2))")
faded=""
for _ in $(seq 40); do  # loading, the text fade and 5.5 s of fade-in
  sleep 0.5
  shot picture
  if [ "$(pixel picture 450 150)" = "$want1" ]; then faded=1; break; fi
done
[ -n "$faded" ] || fail "the first picture did not reach its colours: top is $(pixel picture 450 150), want $want1"
sleep 0.3  # no further change may follow the end of the fade-in
shot picture
# A 900x600 window: the 4:3 picture is 800x600 at x 50, with black bars.
check() {  # name x y want
  local got
  got=$(pixel picture "$2" "$3")
  [ "$got" = "$4" ] || fail "$1 at ($2,$3) is $got, want $4"
}
check "left bar" 49 150 "0 0 0"
check "picture's left edge" 50 150 "$want1"
check "picture's right edge" 849 150 "$want1"
check "right bar" 850 150 "0 0 0"
check "upper half (red and green at target, blue 31 steps)" 450 299 "$want1"
check "lower half" 450 300 "$want2"
check "bottom" 450 599 "$want2"
echo "ok: the picture after its fade-in, 4:3 in 800x600 with bars, colours $want1 / $want2"

# --- The host's keys: F12 saves two pictures in the pictures folder, with a
# notice in the title; neither it nor Alt+Enter reaches the show ---
shots="$work/pictures/kelvra"
xdotool key F12
for _ in $(seq 50); do
  [ -f "$shots/kelvra-0001-4x3.png" ] && grep -q "saved" "$work/err.txt" && break
  sleep 0.1
done
# The notice stays 3 s: looked for first, before the slower checks.
for _ in $(seq 20); do xdotool getwindowname "$win" | grep -q "saved kelvra-0001.png" && break; sleep 0.1; done
xdotool getwindowname "$win" | grep -q "saved kelvra-0001.png" || fail "no notice of the screenshot in the title"
[ "$(helper png-size "$shots/kelvra-0001.png")" = "320 200" ] || fail "native screenshot size"
[ "$(helper png-size "$shots/kelvra-0001-4x3.png")" = "960 720" ] || fail "4:3 screenshot size"
ls "$show"/kelvra-0*.png > /dev/null 2>&1 && fail "a screenshot landed among the show's files"
xdotool key F12
for _ in $(seq 50); do [ -f "$shots/kelvra-0002-4x3.png" ] && break; sleep 0.1; done
[ -f "$shots/kelvra-0002.png" ] || fail "a second screenshot did not take the next name"
xdotool key alt+Return
sleep 0.5
xdotool key alt+Return
sleep 1.5  # a key that reached the show would start the fade-out by now
xdotool windowsize "$win" 900 600
sleep 0.3
shot picture
check "the picture after F12 and Alt+Enter" 450 150 "$want1"
echo "ok: F12 saved kelvra-0001/0002 (.png and -4x3.png); the show saw neither it nor Alt+Enter"

# --- ESC: the picture fades out and the program ends with status 0 ---
xdotool key Escape
wait_exit "ESC" 15
[ "$status" -eq 0 ] || fail "ESC: status $status, want 0"
if grep -v "^kelvra: saved " "$work/err.txt" | grep -q .; then fail "ESC: kelvra complained: $(cat "$work/err.txt")"; fi
echo "ok: ESC ended the show with status 0"

# --- Both presentation paths: the headless screen scaled sharp, pixel for pixel ---
# The demo show's first picture (a photograph's every colour), as the
# headless PC shows it when its fade-in is over and it waits for a key.
demo="$work/demo"
"$tool" make-demo "$demo" >/dev/null || fail "make-demo failed"
"$tool" run --dir "$demo" --keys "5 +20s esc" --shot-on-key 2:"$work/demo_ref.png" >/dev/null ||
  fail "the headless demo run failed"
convert "$work/demo_ref.png" -depth 8 "$work/demo_ref.ppm"
show="$demo"
# The window opens at its default size again, not at the 900x600 the first
# session left in the settings file: resized to 960x720 from there it would
# reach past the screen's edge.
rm -f "$XDG_CONFIG_HOME/kelvra/kelvra.conf"
for present in surface gpu; do
  start_kelvra SDL_AUDIODRIVER=dummy KELVRA_PRESENT=$present
  wait_for_menu
  grep -q "^kelvra: presentation: $present " "$work/err.txt" || fail "KELVRA_PRESENT=$present: $(cat "$work/err.txt")"
  xdotool key 5
  for size in "640 480" "960 720"; do
    read -r w h <<<"$size"
    xdotool windowsize "$win" "$w" "$h"
    same=""
    for _ in $(seq 40); do  # loading, the text's fade-out and the fade-in
      sleep 0.5
      shot window
      if helper same-as-scaled "$work/window.ppm" "$work/demo_ref.ppm" >"$work/same.txt" 2>&1; then
        same=1
        break
      fi
    done
    [ -n "$same" ] || fail "$present at ${w}x${h}: $(cat "$work/same.txt")"
    echo "ok: $present at ${w}x${h}: the window is the headless screen scaled sharp, pixel for pixel"
  done
  xdotool key Escape
  wait_exit "ESC ($present)" 20
  [ "$status" -eq 0 ] || fail "ESC ($present): status $status, want 0"
done
show="$work/show"

# --- Every other ending, during a show with the timer service installed ---
while read -r name how want; do
  start_kelvra SDL_AUDIODRIVER=dummy
  wait_for_menu
  xdotool key 2  # the D/A converter at 278h: the show takes the timer
  sleep 2.5
  case "$how" in
    close) helper close "$win" ;;
    TERM | INT) kill -s "$how" "$kelvra_pid" ;;
    *) xdotool key "$how" ;;
  esac
  wait_exit "$name" 15
  [ "$status" -eq "$want" ] || fail "$name: status $status, want $want"
  [ ! -s "$work/err.txt" ] || fail "$name: kelvra complained: $(cat "$work/err.txt")"
  echo "ok: $name ended the show with status $want"
done <<'ENDINGS'
window-close close 0
SIGTERM TERM 143
SIGINT INT 130
Ctrl-C ctrl+c 0
Ctrl-Break ctrl+Pause 0
ENDINGS

stop_load
echo "PASS"
