#!/usr/bin/env bash
# The window's comforts, which the show never sees: the Pause key holds the
# PC still until the next key (which does not reach the show), the volume
# keys and their memory in the settings file, and an old volume file taken
# over once.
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
grep -qx "volume = 90" "$XDG_CONFIG_HOME/kelvra/kelvra.conf" || fail "the volume is not remembered"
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

# --- An old volume file (kelvra kept the volume alone once) is taken over ---
rm "$XDG_CONFIG_HOME/kelvra/kelvra.conf"
echo 40 > "$XDG_CONFIG_HOME/kelvra/volume"
start_kelvra SDL_AUDIODRIVER=dummy
xdotool key XF86AudioRaiseVolume
title_is "kelvra - volume 50%"
xdotool key Escape
wait_exit "ESC at the menu" 15
grep -qx "volume = 50" "$XDG_CONFIG_HOME/kelvra/kelvra.conf" || fail "the volume did not move to kelvra.conf"
[ ! -e "$XDG_CONFIG_HOME/kelvra/volume" ] || fail "the old volume file is still there"
echo "ok: the old volume file's 40% is where the session started, and kelvra.conf holds it now"
