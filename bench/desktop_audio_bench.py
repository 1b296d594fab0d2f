"""The desktop's sound, measured on the X server given by DISPLAY: underruns
over a long D/A-path show, the latency from a DAC write to the speaker, the
CPU the D/A path's sound costs, and what a picture waiting in a show whose
sound falls silent costs (the card let go in each silence). Run it through
desktop_audio_bench.sh."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# The tone show is the end-to-end tests' own.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "lib"))
import desktop_helpers as h  # noqa: E402
from desktop_bench import cpu_seconds, find_window, xdo  # noqa: E402

SETTLE_S = 9  # loading, the text's fade-out and the first picture's fade-in
DEVICE_FRAMES, RING_TARGET, MIXER_HOLD = 480, 1200, 15  # as in audio_hold.h


def run(show, key, seconds, env):
    """Starts kelvra, answers the menu with `key`, lets the first picture
    settle, measures the process's CPU over `seconds`, ends with ESC.
    Returns (share of one core, standard error)."""
    err_path = os.path.join(show, "..", f"err-{key}.txt")
    out_path = os.path.join(show, "..", f"out-{key}.txt")
    with open(out_path, "w") as out, open(err_path, "w") as err:
        proc = subprocess.Popen([sys.argv[1]], cwd=show, stdout=out, stderr=err, env={**os.environ, **env})
    try:
        win = find_window(proc)
        deadline = time.monotonic() + 10
        while "ESC exits" not in open(out_path).read():
            if time.monotonic() > deadline:
                sys.exit("no menu within 10 s")
            time.sleep(0.05)
        xdo("windowfocus", "--sync", str(win))
        xdo("key", key)
        time.sleep(SETTLE_S)
        cpu0, t0 = cpu_seconds(proc.pid), time.monotonic()
        time.sleep(seconds)
        share = (cpu_seconds(proc.pid) - cpu0) / (time.monotonic() - t0)
        xdo("key", "Escape")
        if proc.wait(timeout=20) != 0:
            sys.exit(f"kelvra ended with status {proc.returncode}")
    finally:
        if proc.poll() is None:
            proc.kill()
    return share, open(err_path).read()


def main():
    seconds = float(os.environ.get("KELVRA_BENCH_SOUND_SECONDS", "60"))
    driver = os.environ.get("SDL_AUDIODRIVER", "dummy")
    with tempfile.TemporaryDirectory() as work:
        show = os.path.join(work, "show")
        os.mkdir(show)
        h.make_tone_show(show)
        stats_env = {"SDL_AUDIODRIVER": driver, "KELVRA_AUDIO_STATS": "1", "SDL_DISKAUDIOFILE": "/dev/null"}
        dac, err = run(show, "2", seconds, stats_env)
        m = re.search(r"pulled (\d+) frames, rested \d+, underrun (\d+) in (\d+) gaps \(longest (\d+) frames\), "
                      r"dropped (\d+), average fill after a pull (\d+) frames .*trim (-?\d+) ppm, "
                      r"card rate ([-+]?\d+) ppm, host wake-ups (\d+)", err)
        if not m:
            sys.exit(f"no sound statistics from kelvra: {err}")
        pulled, underrun, gaps, longest, dropped, fill, trim, card_ppm, wakeups = map(int, m.groups())
        silent_card, _ = run(show, "2", seconds, {"SDL_AUDIODRIVER": "no-such-driver"})
        no_sound, _ = run(show, "5", seconds, {"SDL_AUDIODRIVER": "no-such-driver"})
        # The show whose samples sound for a quarter of a second in 7.7, with
        # the demo's voice driver for the Sound Blaster path.
        quiet = os.path.join(work, "quiet")
        os.mkdir(quiet)
        h.make_quiet_show(quiet)
        demo = os.path.join(work, "demo")
        subprocess.run([os.path.join(os.path.dirname(sys.argv[1]), "kelvra-tool"), "make-demo", demo], check=True,
                       stdout=subprocess.DEVNULL)
        shutil.copy(os.path.join(demo, "CT-VOICE.DRV"), quiet)
        quiet_runs = {key: run(quiet, key, seconds, stats_env) for key in ("2", "1")}

    computed_ms = (RING_TARGET + DEVICE_FRAMES + MIXER_HOLD) * 1000 / 48_000
    measured_ms = (fill + DEVICE_FRAMES + MIXER_HOLD) * 1000 / 48_000
    print(f"audio driver                        : {driver} (SDL; sleeps whole ms per {DEVICE_FRAMES}-frame buffer)")
    print(f"D/A show, whole run                 : {pulled / 48_000:7.1f} s of sound taken by the card "
          f"(measured window {seconds:.0f} s after {SETTLE_S} s of loading and fade-in)")
    print(f"underrun frames                     : {underrun:7d}   in {gaps} gaps, the longest "
          f"{longest / 48:.1f} ms (goal: none over 20 ms)")
    print(f"dropped frames                      : {dropped:7d}   (goal 0: nothing the PC played is lost)")
    print(f"the card's rate against the host's  : {card_ppm:+7d} ppm (the timeline follows it)")
    print(f"latency DAC write -> speaker, target: {computed_ms:7.1f} ms  (ring {RING_TARGET} + SDL buffer "
          f"{DEVICE_FRAMES} + mixer {MIXER_HOLD} frames; goal < 40 ms; a sound server's own buffer not included)")
    print(f"latency, from the run's fill        : {measured_ms:7.1f} ms  (average ring fill after a pull: {fill} frames)")
    print(f"trim at the end                     : {trim:7d} ppm")
    print(f"host wake-ups of the machine thread : {wakeups / (pulled / 48_000 + SETTLE_S):7.0f} per second (whole run)")
    print(f"CPU, D/A path with sound            : {100 * dac:7.2f} % of one core")
    print(f"CPU, D/A path, no sound card        : {100 * silent_card:7.2f} % of one core")
    print(f"CPU, the same show without sound (5): {100 * no_sound:7.2f} % of one core")
    print(f"D/A path's sound costs              : {100 * (dac - no_sound):+7.2f} % of one core vs no sound "
          f"({100 * (dac - silent_card):+.2f} % vs the same path without a card; goal <= 1 %)")
    for key, path in (("2", "D/A path at 278h"), ("1", "Sound Blaster path")):
        share, err = quiet_runs[key]
        closes = re.search(r"closed in silence (\d+)", err)
        lost = re.search(r"dropped (\d+)", err)
        print(f"CPU, quiet show, {path:18}: {100 * share:7.2f} % of one core while its pictures wait (a quarter "
              f"second of sound in each 7.7 s sample; the card closed {closes.group(1) if closes else '?'} times "
              f"in the silence, {lost.group(1) if lost else '?'} frames dropped)")


if __name__ == "__main__":
    main()
