#!/usr/bin/env bash
# The kelvra window when the world around it misbehaves, on a virtual X
# server: a stray SIGUSR1 before SIGINT must not keep SIGINT from ending the
# show in order (status 130); and a standard output whose reader has gone
# (`kelvra | head -c 20`) stops the console's copy, not the show, which goes
# on in its window and ends with ESC (status 0) after one line on standard
# error.
#
# usage: bash desktop_hostile.sh PATH-TO-kelvra PATH-TO-kelvra-tool
set -euo pipefail

kelvra=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/xvfb.sh"

again_in_xvfb 95 200 "$0" "$@"

. "$here/lib/desktop.sh"
show="$work/show"
mkdir "$show"
python3 "$helpers" make-show "$show"

# --- SIGUSR1, then SIGINT, while the show has the timer ---
start_kelvra SDL_AUDIODRIVER=dummy
wait_for_menu
xdotool key 2  # the D/A converter at 278h
sleep 2.5
kill -USR1 "$kelvra_pid"
sleep 0.5
kill -0 "$kelvra_pid" 2>/dev/null || fail "SIGUSR1 ended kelvra"
kill -INT "$kelvra_pid"
wait_exit "SIGUSR1 then SIGINT" 15
[ "$status" -eq 130 ] || fail "SIGUSR1 then SIGINT: status $status, want 130"
[ ! -s "$work/err.txt" ] || fail "SIGUSR1 then SIGINT: kelvra complained: $(cat "$work/err.txt")"
echo "ok: after a stray SIGUSR1, SIGINT still ended the show in order with status 130"

# --- Standard output into a pipe whose reader leaves after 20 bytes ---
mkfifo "$work/pipe"
head -c 20 <"$work/pipe" >"$work/head.txt" &
head_pid=$!
(cd "$show" && exec env SDL_AUDIODRIVER=dummy "$kelvra" >"$work/pipe" 2>"$work/err.txt") &
kelvra_pid=$!
wait_for_window
wait "$head_pid"  # the menu's first 20 bytes, and the reader is gone
[ "$(wc -c <"$work/head.txt")" -eq 20 ] || fail "head read $(wc -c <"$work/head.txt") bytes, want 20"
xdotool key 5  # the silent show: its loading text meets the closed pipe
sleep 9        # loading, the text's fade-out and the first fade-in
kill -0 "$kelvra_pid" 2>/dev/null || {
  wait "$kelvra_pid" || status=$?
  kelvra_pid=""
  fail "kelvra ended (status ${status:-0}) when its standard output went away"
}
xdotool key Escape
wait_exit "ESC after standard output went away" 15
[ "$status" -eq 0 ] || fail "ESC after standard output went away: status $status, want 0"
[ "$(wc -l <"$work/err.txt")" -eq 1 ] && grep -q "no longer reaches standard output" "$work/err.txt" ||
  fail "want one line about the console on standard error, got: $(cat "$work/err.txt")"
echo "ok: with its standard output gone the show went on and ended with ESC, status 0: $(cat "$work/err.txt")"

echo "PASS"
