#!/usr/bin/env bash
# The window's comforts, which the show never sees: the Pause key holds the
# PC still until the next key (which does not reach the show), the volume
# keys and their memory, and the hint after the show's own message where no
# show is.
#
# usage: bash desktop_comforts.sh PATH-TO-kelvra PATH-TO-kelvra-tool
set -euo pipefail

kelvra=$(realpath "$1")
tool=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/xvfb.sh"

again_in_xvfb 93 280 "$0" "$kelvra" "$tool"

. "$here/lib/desktop.sh"
show="$work/show"
"$tool" make-demo "$show" > /dev/null
export XDG_CONFIG_HOME="$work/config"

shot() { import -window "$win" -depth 8 "$work/$1.ppm"; }
title_is() {
  for _ in $(seq 30); do [ "$(xdotool getwindowname "$win")" = "$1" ] && return 0; sleep 0.1; done
  fail "the title is '$(xdotool getwindowname "$win")', want '$1'"
}

start_kelvra SDL_AUDIODRIVER=dummy
wait_for_menu
xdotool key 5
sleep 1.5  # the first picture is fading in

# --- Pause: the picture holds still, the title says so ---
xdotool key Pause
title_is "kelvra - paused"
shot a
sleep 1
shot b
cmp -s "$work/a.ppm" "$work/b.ppm" || fail "the fade went on while paused"
echo "ok: Pause holds the PC still and the title says \"paused\""

# --- The next key ends the pause and is not the show's ---
xdotool key space
title_is "kelvra"
shot c
sleep 0.5
shot d
cmp -s "$work/c.ppm" "$work/d.ppm" && fail "the fade did not go on after the pause"
sleep 8  # the fade-in has ended; a space that reached the show would have started the fade-out
shot e
sleep 1.5
shot f
cmp -s "$work/e.ppm" "$work/f.ppm" || fail "the key that ended the pause reached the show"
echo "ok: the next key ends the pause and never reaches the show"

# --- Volume keys: a notice in the title, the level remembered ---
xdotool key XF86AudioLowerVolume
title_is "kelvra - volume 90%"
[ "$(cat "$XDG_CONFIG_HOME/kelvra/volume")" = "90" ] || fail "the volume is not remembered"
xdotool key Scroll_Lock
title_is "kelvra - muted"
xdotool key Escape
wait_exit "ESC" 15
[ "$status" -eq 0 ] || fail "ESC: status $status"
echo "ok: the volume keys, Scroll Lock's mute, and the volume remembered"

start_kelvra SDL_AUDIODRIVER=dummy
xdotool key XF86AudioRaiseVolume
title_is "kelvra - volume 100%"
xdotool key Escape
wait_exit "ESC at the menu" 15
echo "ok: the remembered volume is where the next session starts"

# --- No show: the show's own message first, then how to play one ---
empty="$work/empty"
mkdir "$empty"
set +e
(cd "$empty" && SDL_AUDIODRIVER=dummy timeout 20 "$kelvra" > "$work/out.txt" 2> "$work/err.txt")
status=$?
set -e
[ "$status" -eq 0 ] || fail "no show: status $status, want the show's 0"
grep -qx "I just wonder where the DOC file is..." "$work/out.txt" || fail "no show: the show's message is missing"
grep -q "kelvra --demo" "$work/err.txt" || fail "no show: no hint on standard error"
echo "ok: where there is no show, its own message and then how to play one"
