#!/usr/bin/env bash
# A session typed in the kelvra window, replayed: kelvra --keys-out writes
# what was typed with the PC's exact times, and kelvra-tool record --keys
# @FILE makes a video in which every screenshot taken in the window (F12,
# during a fade and after one) is one of the frames, and which ends as the
# closed window ended the show.
#
# usage: bash desktop_replay.sh PATH-TO-kelvra PATH-TO-kelvra-tool
set -euo pipefail

kelvra=$(realpath "$1")
tool=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/xvfb.sh"

if [ -z "${KELVRA_E2E_IN_X:-}" ]; then
  command -v ffmpeg >/dev/null || { echo "SKIP: no ffmpeg (scripts/setup.sh installs it)"; exit 0; }
  again_in_xvfb 94 280 "$0" "$kelvra" "$tool"
fi

. "$here/lib/desktop.sh"
show="$work/show"
"$tool" make-demo "$show" >/dev/null || fail "make-demo"

# kelvra with --keys-out, and its window.
shots="$work/pictures/kelvra"
(cd "$show" && exec env SDL_AUDIODRIVER=dummy XDG_PICTURES_DIR="$work/pictures" "$kelvra" --keys-out "$work/keys.txt" >"$work/out.txt" 2>"$work/err.txt") &
kelvra_pid=$!
wait_for_window
wait_for_menu

# shot N: F12, and wait for its two files.
shot() {
  xdotool key F12
  for _ in $(seq 50); do
    [ -f "$shots/kelvra-$1-4x3.png" ] && break
    sleep 0.1
  done
  [ -f "$shots/kelvra-$1-4x3.png" ] || fail "F12 saved no kelvra-$1-4x3.png"
}

xdotool key 2  # the D/A converter at 278h
sleep 8        # loading, the text's fade and the first picture's fade-in
shot 0001      # a picture that waits for a key
xdotool key space
sleep 5.5      # its fade-out and part of the next fade-in
shot 0002      # a frame within a fade
sleep 4
shot 0003
xdotool key x
sleep 1.5
shot 0004      # within a fade-out
helper close "$win"
wait_exit "window close" 15
[ "$status" -eq 0 ] || fail "window close: status $status, want 0"

# The script: exact delays in nanoseconds, the keys, and the closed window last.
grep -Eq '^\+[0-9]+ns 2$' "$work/keys.txt" || fail "no '+Nns 2' line: $(cat "$work/keys.txt")"
[ "$(tail -1 "$work/keys.txt" | awk '{print $NF}')" = "stop" ] || fail "the script does not end with stop"
echo "ok: --keys-out wrote $(wc -l <"$work/keys.txt") lines: $(tr '\n' ' ' <"$work/keys.txt")"

# The recording at the window's 960x720, and each screenshot among its frames.
"$tool" record --dir "$show" --keys @"$work/keys.txt" --scale 3 "$work/replay.mkv" 2>"$work/record.txt" ||
  fail "record: $(cat "$work/record.txt")"
[ ! -s "$work/record.txt" ] || fail "record said: $(cat "$work/record.txt")"
ffmpeg -v error -i "$work/replay.mkv" -map 0:v -pix_fmt rgb24 -f framemd5 "$work/frames.md5"
for n in 0001 0002 0003 0004; do
  sum=$(ffmpeg -v error -i "$shots/kelvra-$n-4x3.png" -pix_fmt rgb24 -f framemd5 - | grep -v '^#' | awk -F', *' '{print $6}')
  grep -q "$sum" "$work/frames.md5" || fail "screenshot $n is none of the recording's frames"
  echo "ok: screenshot $n is frame $(grep -v '^#' "$work/frames.md5" | grep -n "$sum" | head -1 | cut -d: -f1) of the replay"
done

# The replay ends where the window's show ended: at the shutdown after the stop.
frames=$(grep -vc '^#' "$work/frames.md5")
stop_ns=0
while read -r first _; do
  case "$first" in +*ns) stop_ns=$((stop_ns + ${first//[+ns]/})) ;; esac
done <"$work/keys.txt"
python3 - "$frames" "$stop_ns" <<'PY' || fail "the replay's length"
import sys
frames, stop_ns = int(sys.argv[1]), int(sys.argv[2])
frame_ns = 800 * 449 * 1e9 / 25_175_000
end_ns = frames * frame_ns
assert abs(end_ns - stop_ns) < 2 * frame_ns, f"the replay ends at {end_ns / 1e9:.3f} s, the window closed at {stop_ns / 1e9:.3f} s"
print(f"ok: the replay ends at {end_ns / 1e9:.3f} s, the window was closed at {stop_ns / 1e9:.3f} s")
PY

echo "PASS"
