#!/usr/bin/env bash
# The window's settings as a person meets them, on a bare X server (no
# window manager, as in a kiosk): Alt+Enter fills the screen and the picture
# fits it exactly, and back; the settings file's scaling and size, its bad
# line named, the command line winning over it, the size remembered at the
# end with the person's lines kept; full screen at the start; and the
# on-screen display, in the window but never in a screenshot.
#
# usage: bash desktop_settings.sh PATH-TO-kelvra PATH-TO-kelvra-tool
set -euo pipefail

kelvra=$(realpath "$1")
tool=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/xvfb.sh"

again_in_xvfb 99 280 "$0" "$kelvra" "$tool"

. "$here/lib/desktop.sh"
conf="$XDG_CONFIG_HOME/kelvra/kelvra.conf"
mkdir -p "$(dirname "$conf")"

# The demo's first picture when its fade-in is over, as the headless PC shows it.
show="$work/demo"
"$tool" make-demo "$show" >/dev/null || fail "make-demo failed"
"$tool" run --dir "$show" --keys "5 +20s esc" --shot-on-key 2:"$work/ref.png" >/dev/null || fail "the headless run failed"
convert "$work/ref.png" -depth 8 "$work/ref.ppm"

geometry() { xwininfo -id "$win" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /Width/ {w=$NF} /Height/ {h=$NF} END {print x, y, w, h}'; }
# fits WHAT: the window's picture, at whatever size the window has, is the
# headless screen scaled sharp into it (waiting out a fade-in still going).
fits() {
  for _ in $(seq 40); do
    shot window
    helper same-as-scaled "$work/window.ppm" "$work/ref.ppm" >"$work/same.txt" 2>&1 && return 0
    sleep 0.5
  done
  fail "$1: $(cat "$work/same.txt")"
}

# --- Alt+Enter without a window manager: the whole screen, the picture fitted ---
start_kelvra SDL_AUDIODRIVER=dummy XDG_PICTURES_DIR="$work/pictures"
xdotool key 5
fits "the window before full screen"
screen=$(xwininfo -root | awk '/Width/ {w=$NF} /Height/ {h=$NF} END {print w, h}')
xdotool key alt+Return
for _ in $(seq 30); do [ "$(geometry)" = "0 0 $screen" ] && break; sleep 0.1; done
[ "$(geometry)" = "0 0 $screen" ] || fail "full screen: the window is at $(geometry), want 0 0 $screen"
fits "full screen"
echo "ok: Alt+Enter without a window manager: the window covers the $screen screen, the picture fits it"
xdotool key alt+Return
for _ in $(seq 30); do [ "$(geometry | cut -d' ' -f3-)" = "960 720" ] && break; sleep 0.1; done
[ "$(geometry | cut -d' ' -f3-)" = "960 720" ] || fail "back from full screen: $(geometry)"
fits "back from full screen"
echo "ok: and back: 960x720 again, the picture fitted"

# --- The on-screen display shows in the window, never in a screenshot ---
shot before
xdotool key XF86AudioLowerVolume F12
shot during
# Both pictures are whole once kelvra says where they went.
for _ in $(seq 100); do grep -q "^kelvra: saved " "$work/err.txt" && break; sleep 0.1; done
cmp -s "$work/before.ppm" "$work/during.ppm" && fail "no on-screen display after the volume key"
convert "$work/pictures/kelvra/kelvra-0001.png" -depth 8 "$work/saved.ppm" 2>/dev/null ||
  fail "F12 saved nothing: $(cat "$work/err.txt")"
cmp -s "$work/saved.ppm" "$work/ref.ppm" || fail "the screenshot is not the PC's frame: the display reached it"
sleep 2.5  # held 1.5 s, faded in 0.5 s
shot after
cmp -s "$work/before.ppm" "$work/after.ppm" || fail "the on-screen display did not fade away"
echo "ok: the volume and the screenshot shown over the picture, faded after 2 s, and not in the screenshot"
xdotool key Escape
wait_exit "ESC" 15
[ "$status" -eq 0 ] || fail "ESC: status $status"
grep -q "^volume = 90$" "$conf" || fail "the volume is not in the settings file: $(cat "$conf")"

# --- The settings file: integer scaling at its size, a bad line named ---
cat >"$conf" <<'CONF'
# mine
scaling = integer
window = 800x600
volume = 90
scaling is sharp
CONF
start_kelvra SDL_AUDIODRIVER=dummy
[ "$(geometry | cut -d' ' -f3-)" = "800 600" ] || fail "the file's size: $(geometry)"
grep -q "kelvra.conf line 5: not 'key = value': 'scaling is sharp'" "$work/err.txt" ||
  fail "the bad line is not named: $(cat "$work/err.txt")"
xdotool key 5
# 320x200 at 2x2 in 800x600 (2x3 is farther from 4:3), at (80, 100).
for _ in $(seq 40); do
  shot window
  python3 - "$helpers" "$work/window.ppm" "$work/ref.ppm" >"$work/same.txt" 2>&1 <<'PY' && break
import importlib.util, sys
spec = importlib.util.spec_from_file_location("h", sys.argv[1]); h = importlib.util.module_from_spec(spec)
spec.loader.exec_module(h)
shown, ref = h.read_ppm(sys.argv[2]), h.read_ppm(sys.argv[3])
assert shown[:2] == (800, 600), shown[:2]
for y in range(600):
    for x in range(800):
        inside = 80 <= x < 720 and 100 <= y < 500
        want = h.pixel(ref, (x - 80) // 2, (y - 100) // 2) if inside else (0, 0, 0)
        got = h.pixel(shown, x, y)
        assert got == want, f"({x}, {y}) is {got}, want {want}"
PY
  sleep 0.5
done
grep -q . "$work/same.txt" && fail "integer scaling: $(cat "$work/same.txt")"
echo "ok: the file's integer scaling: the picture at 2x2 in the 800x600 window, black around it"

# The size a person gives the window is remembered, and their lines kept.
xdotool windowsize --sync "$win" 700 525 || xdotool windowsize "$win" 700 525
sleep 0.3
xdotool key Escape
wait_exit "ESC" 15
want_conf=$'# mine\nscaling = integer\nwindow = 700x525\nvolume = 90\nscaling is sharp'
[ "$(cat "$conf")" = "$want_conf" ] || fail "the settings file after the window closed: $(cat "$conf")"
echo "ok: the window's size remembered in its own line, the rest of the file as it was"

# --- The command line wins over the file ---
(cd "$show" && exec env SDL_AUDIODRIVER=dummy "$kelvra" --window 640x480 --scaling sharp >"$work/out.txt" 2>"$work/err.txt") &
kelvra_pid=$!
wait_for_window
[ "$(geometry | cut -d' ' -f3-)" = "640 480" ] || fail "--window 640x480: $(geometry)"
xdotool key 5
fits "--scaling sharp over the file's integer"
xdotool key Escape
wait_exit "ESC" 15
echo "ok: --window and --scaling win over the file"

# --- Full screen from the start ---
(cd "$show" && exec env SDL_AUDIODRIVER=dummy "$kelvra" --fullscreen >"$work/out.txt" 2>"$work/err.txt") &
kelvra_pid=$!
wait_for_window
for _ in $(seq 30); do [ "$(geometry)" = "0 0 $screen" ] && break; sleep 0.1; done
[ "$(geometry)" = "0 0 $screen" ] || fail "--fullscreen: the window is at $(geometry)"
xdotool key alt+Return
for _ in $(seq 30); do [ "$(geometry | cut -d' ' -f3-)" = "640 480" ] && break; sleep 0.1; done
[ "$(geometry | cut -d' ' -f3-)" = "640 480" ] || fail "out of --fullscreen: $(geometry), want the remembered 640x480"
xdotool key Escape
wait_exit "ESC at the menu" 15
echo "ok: --fullscreen opens on the whole screen; Alt+Enter leaves it for the remembered size"

echo "PASS"
