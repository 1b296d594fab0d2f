#!/usr/bin/env bash
# The kelvra window's sound as SDL's disk audio driver records it, on a
# virtual X server and a busy machine (two busy processes of the script's
# own, one per core): a show whose three samples are tones of different pitch
# runs on the D/A converter at 278h for a minute. Nothing the PC played may be
# lost and no gap may last over 20 ms; the recording (the card is opened at
# the PC's first sound) must begin with the first sample and hold the
# samples in the show's order of ten, each for its length. A card a third
# slower than the timeline's trim can follow loses nothing either. A show
# whose sound falls silent lets the card go in the silence and opens it
# again at its next sound (a named output that does not open is said once,
# not at every opening). A show without sound never opens the card. Without
# a sound card the show runs silent with one line on standard error.
#
# usage: bash desktop_sound.sh PATH-TO-kelvra PATH-TO-kelvra-tool
set -euo pipefail

kelvra=$(realpath "$1")
tool=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/xvfb.sh"

again_in_xvfb 92 280 "$0" "$kelvra" "$tool"

. "$here/lib/desktop.sh"
show="$work/show"
mkdir "$show"
python3 "$helpers" make-tone-show "$show"

stop_kelvra() {  # ESC, then the exit status in `status`
  xdotool key Escape
  wait_exit "ESC" 15
}

# --- A minute of the D/A path heard through the disk driver ---
# Nothing lost is asked of every minute. No gap over 20 ms is asked of the
# window too, but this shared machine itself now and then stops a thread of
# ours for a tenth of a second (minute after minute without a gap, then one
# of 103 ms): a minute with a gap is played once more, and a second fails.
raw="$work/sound.raw"
for attempt in 1 2; do
  rm -f "$raw"
  start_load
  start_kelvra SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" KELVRA_AUDIO_STATS=1
  wait_for_menu
  xdotool key 2
  # Loading and the text's fade-out, then twelve passes of the order (5 s each).
  sleep 64
  stop_kelvra
  stop_load
  [ "$status" -eq 0 ] || fail "ESC: status $status, want 0"
  stats=$(grep "kelvra: audio:" "$work/err.txt") || fail "no sound statistics on standard error"
  echo "$stats"
  set +e
  python3 - "$stats" <<'PY'
import re, sys
m = re.search(r"underrun (\d+) in (\d+) gaps \(longest (\d+) frames\), dropped (\d+)", sys.argv[1])
if not m:
    print("the statistics line has no gaps and drops")
    sys.exit(1)
underrun, gaps, longest, dropped = map(int, m.groups())
if dropped:
    print(f"{dropped} frames the PC played were lost")
    sys.exit(1)
if longest > 960:
    print(f"nothing lost, but a gap of {longest / 48:.1f} ms (at most 20 ms)")
    sys.exit(2)
print(f"ok: nothing lost; {gaps} gaps, the longest {longest / 48:.1f} ms")
PY
  verdict=$?
  set -e
  [ "$verdict" -eq 0 ] && break
  [ "$verdict" -eq 2 ] && [ "$attempt" -eq 1 ] && { echo "once more"; continue; }
  fail "the sound's statistics"
done

# check_tones RAW SECONDS: the recording (the card is opened at the PC's
# first sound) holds at least SECONDS of sound, begins with the first sample
# and holds the samples in the show's order of ten, each for its length.
check_tones() {
  python3 - "$helpers" "$1" "$2" <<'PY' || fail "the recorded sound"
import importlib.util, sys
spec = importlib.util.spec_from_file_location("h", sys.argv[1]); h = importlib.util.module_from_spec(spec)
spec.loader.exec_module(h)
frames = h.read_s16(sys.argv[2])
least_s = float(sys.argv[3])
# A timed driver on a busy machine takes frames up to a tenth slower than
# the clock on the wall; the show follows it.
assert len(frames) > 48_000 * least_s, f"only {len(frames) / 48_000:.1f} s recorded"
first = next((i for i, x in enumerate(frames) if x != 0), None)
assert first is not None, "the recording is all silence"
runs = [r for r in h.tone_runs(frames)]
sounding = [r for r in runs if r[0] is not None]
assert sounding, "no tone heard"
# The card opens at the PC's first sound and plays silence only while it
# waits for the ring to hold the start latency (tens of milliseconds, not
# the seconds of loading before the sound): the first tone comes at once and
# nothing sounds before it.
start = sounding[0][1]
assert start - 960 <= first <= start + 960, f"a sound at frame {first} before the first tone at {start}"
assert start <= 12_000, f"{start / 48_000:.3f} s recorded before the first sound"
print(f"ok: the recording begins with the first sound, {first / 48:.0f} ms in")
# The tones in the show's order, each entry half a second long.
expected, s = [], None
for tone in h.PLAY_ORDER * 14:
    if expected and expected[-1][0] == tone:
        expected[-1][1] += 1
    else:
        expected.append([tone, 1])
seconds_per_entry = h.SAMPLE_BYTES / (1_193_180 / 149)
heard = [(r[0], r[2] / 48_000) for r in runs[runs.index(sounding[0]):]]
# The last run is cut off by ESC; short runs of another class are the
# changes between tones falling inside one window.
whole = [(t, d) for t, d in heard[:-1] if d > 0.05]
# Four runs of a tone in a pass of 5 s.
assert len(whole) >= int(least_s * 4 / 5) - 4, f"too few tones heard: {heard}"
for (tone, seconds), (want_tone, entries) in zip(whole, expected):
    want = entries * seconds_per_entry
    assert tone == want_tone, f"heard {[t for t, _ in whole]}, want {[t for t, _ in expected][:len(whole)]}"
    assert abs(seconds - want) <= 0.06, f"tone {tone} lasted {seconds:.3f} s, want {want:.3f} s: {whole}"
lengths = [d / entries for (t, d), (_, entries) in zip(whole, expected)]
print(f"ok: {len(whole)} runs of tones in the show's order of ten, each sample {min(lengths):.3f} to "
      f"{max(lengths):.3f} s (want {seconds_per_entry:.3f} s)")
PY
}
check_tones "$raw" 50

# --- A card far slower than the timeline's trim can follow ---
# SDL's disk driver held at 15 ms for each 10 ms buffer: a third slower
# than the slowest trim (20 %), as a timed driver on a machine at a load of
# 12 on 2 cores was. The ring fills to its ceiling and then the timeline
# waits for the card (back-pressure): the show slows with the card, nothing
# the PC played is dropped, and the samples keep their order and length.
rm -f "$raw"
start_kelvra SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" SDL_DISKAUDIODELAY=15 KELVRA_AUDIO_STATS=1
wait_for_menu
xdotool key 2
sleep 30
stop_kelvra
[ "$status" -eq 0 ] || fail "a card a third slow: status $status, want 0"
stats=$(grep "kelvra: audio:" "$work/err.txt") || fail "a card a third slow: no sound statistics"
echo "$stats"
python3 - "$stats" <<'PY' || fail "a card a third slow: the sound's statistics"
import re, sys
m = re.search(r"dropped (\d+), .* waits for the card (\d+)", sys.argv[1])
assert m, "the statistics line has no drops and no waits for the card"
dropped, waits = map(int, m.groups())
assert dropped == 0, f"{dropped} frames the PC played were lost"
assert waits > 0, "the timeline never waited for the card"
print(f"ok: nothing lost; the timeline waited for the card {waits} times")
PY
check_tones "$raw" 12

# --- A show whose sound falls silent: the card closes in the silence ---
# Each sample sounds for a quarter of a second and is silent for seven and a
# half: the card closes two seconds into each silence and opens again at the
# next sound, losing nothing. The settings name an output SDL's dummy driver
# does not have: the default plays, and that is said once, not again at
# each opening.
quiet="$work/quiet"
mkdir "$quiet"
python3 "$helpers" make-quiet-show "$quiet"
conf="$XDG_CONFIG_HOME/kelvra/kelvra.conf"
mkdir -p "$(dirname "$conf")"
echo "audio-device = no such output" >"$conf"
show="$quiet" start_kelvra SDL_AUDIODRIVER=dummy KELVRA_AUDIO_STATS=1
wait_for_menu
xdotool key 2
sleep 22  # loading and the fade-out, then three samples' starts
stop_kelvra
rm -f "$conf"
notes=$(grep -c "the sound output 'no such output' does not open" "$work/err.txt" || true)
[ "$notes" -eq 1 ] || fail "the quiet show: the output that does not open was named $notes times, want once"
[ "$status" -eq 0 ] || fail "the quiet show: status $status, want 0"
stats=$(grep "kelvra: audio:" "$work/err.txt") || fail "the quiet show: no sound statistics"
python3 - "$stats" <<'PY' || fail "the quiet show's card: $stats"
import re, sys
m = re.search(r"started (\d+), .*underrun \d+ in \d+ gaps \(longest (\d+) frames\), dropped (\d+), .*"
              r"closed in silence (\d+)", sys.argv[1])
assert m, "the statistics line has no closes"
starts, longest, dropped, closes = map(int, m.groups())
assert dropped == 0, f"{dropped} frames the PC played were lost"
assert longest <= 960, f"a gap of {longest / 48:.1f} ms"
assert closes >= 1 and starts >= 2 and starts - closes in (0, 1), f"started {starts}, closed {closes}"
print(f"ok: the card closed {closes} times in the silence and started {starts} times, nothing lost")
PY

# --- A show without sound never opens the card ---
rm -f "$raw"
start_load
start_kelvra SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" KELVRA_AUDIO_STATS=1
wait_for_menu
xdotool key 5
sleep 12  # loading, the text's fade-out, the fade-in, then the picture waits
stop_kelvra
stop_load
[ "$status" -eq 0 ] || fail "the silent show: status $status, want 0"
stats=$(grep "kelvra: audio:" "$work/err.txt") || fail "the silent show: no sound statistics"
echo "$stats" | grep -q "started 0, pulled 0 frames" || fail "the silent show started the card: $stats"
[ ! -e "$raw" ] || fail "the silent show opened the card (SDL's disk driver wrote $raw)"
echo "ok: the silent show never opened the card"

# --- No sound card: the show runs silent, one line says so ---
start_kelvra SDL_AUDIODRIVER=no-such-driver
wait_for_menu
xdotool key 2
sleep 3
stop_kelvra
[ "$status" -eq 0 ] || fail "no sound card: status $status, want 0"
[ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "no sound card: want one line on standard error"
grep -q "no sound.*runs silent" "$work/err.txt" || fail "no sound card: the line does not say so"
echo "ok: without a sound card: $(cat "$work/err.txt")"

# --- A card that cannot be opened at the first sound: the same, once ---
start_kelvra SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/no-such-folder/sound.raw"
wait_for_menu
xdotool key 2
sleep 8  # loading and the text's fade-out; the samples start with the first picture
stop_kelvra
[ "$status" -eq 0 ] || fail "a card that cannot be opened: status $status, want 0"
[ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "a card that cannot be opened: want one line, got: $(cat "$work/err.txt")"
grep -q "no sound.*runs silent" "$work/err.txt" || fail "a card that cannot be opened: the line does not say so"
echo "ok: a card that cannot be opened: $(cat "$work/err.txt")"

echo "PASS"
