# What the desktop end-to-end scripts share: a scratch folder, failing with
# kelvra's output, a busy machine, starting kelvra and waiting (bounded) for
# its window, its menu and its end. Sourced with $kelvra and $show set by the
# script.

work=$(mktemp -d)
# kelvra's settings file is the test's own, never the person's: kelvra
# remembers the window's size when it closes.
export XDG_CONFIG_HOME="$work/config"
kelvra_pid=""
load_pids=()
e2e_cleanup() {
  [ -n "$kelvra_pid" ] && kill -9 "$kelvra_pid" 2>/dev/null
  stop_load
  rm -rf "$work"
}
trap e2e_cleanup EXIT

# Two busy processes of our own, one per core of a 2-core machine, until
# stop_load (or the script's end): the window and its sound must hold on a
# busy desktop. KELVRA_E2E_LOAD=N makes it N (with `taskset -c 0,1` on the
# script, N busy processes on two cores: they pass at 6).
# Each ends by itself when the script is gone, even killed by a timeout
# before its clean-up could run.
start_load() {
  local script=$$
  for _ in $(seq "${KELVRA_E2E_LOAD:-2}"); do
    (while kill -0 "$script" 2>/dev/null; do :; done) &
    load_pids+=($!)
  done
}
stop_load() {
  local p
  for p in "${load_pids[@]}"; do kill "$p" 2>/dev/null; done
  load_pids=()
}

# The helpers in Python (X events, screenshots, comparisons), and a
# screenshot of the window as the X server shows it, into $work/NAME.ppm.
helpers="$(dirname "${BASH_SOURCE[0]}")/desktop_helpers.py"
helper() { python3 "$helpers" "$@"; }
shot() { import -window "$win" -depth 8 "$work/$1.ppm"; }

fail() {
  echo "FAIL: $*"
  for f in "$work"/out.txt "$work"/err.txt; do [ -f "$f" ] && { echo "--- $f"; tail -20 "$f"; }; done
  exit 1
}

# start_kelvra [VAR=VALUE...]: kelvra in the show folder with that
# environment; waits for its window (sets `win`) and gives it the focus.
start_kelvra() {
  (cd "$show" && exec env "$@" "$kelvra" >"$work/out.txt" 2>"$work/err.txt") &
  kelvra_pid=$!
  wait_for_window
}

# The same for a kelvra started otherwise, as $kelvra_pid.
wait_for_window() {
  win=""
  for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --name '^kelvra$' 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    kill -0 "$kelvra_pid" 2>/dev/null || fail "kelvra ended before its window opened"
    sleep 0.1
  done
  [ -n "$win" ] || fail "no window within 10 s"
  # SDL may make its window again while it sets up the renderer (slowly,
  # under a sanitizer): the focus goes to the window that stays.
  for _ in $(seq 50); do
    xdotool windowfocus --sync "$win" 2>/dev/null && return 0
    sleep 0.1
    win=$(xdotool search --onlyvisible --name '^kelvra$' 2>/dev/null | head -1 || true)
  done
  fail "the window never took the focus"
}

# Waits until the menu's last line has reached standard output.
wait_for_menu() {
  for _ in $(seq 100); do
    grep -q "ESC exits" "$work/out.txt" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "the menu was not printed within 10 s"
}

# wait_exit WHAT SECONDS: waits for kelvra to end; sets `status`.
wait_exit() {
  local what=$1 seconds=$2
  for _ in $(seq $((seconds * 10))); do
    kill -0 "$kelvra_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$kelvra_pid" 2>/dev/null && fail "$what: kelvra still runs after ${seconds} s"
  set +e
  wait "$kelvra_pid"
  status=$?
  set -e
  kelvra_pid=""
}
