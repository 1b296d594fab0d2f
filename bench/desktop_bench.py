"""The desktop program's numbers, measured from outside as a user would see
them, in a 640x480 window on the X server given by DISPLAY. Run it through
desktop_bench.sh, which starts a virtual X server."""
import os
import subprocess
import sys
import tempfile
import time

import desktop_helpers as h

FRAME_S = 800 * 449 / 25_175_000  # one emulated VGA frame: 14.268 ms
FADE_IN_FRAMES = 384
# Of the fade-in's 384 retraces, colour 1 first changes with the write after
# the 5th (its first red step; the first step writes black again) and last
# with the write after the 381st (its last blue step).
VISIBLE_FADE_FRAMES = 381 - 5


def find_window(pid, timeout_s=10):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^kelvra$"],
                             capture_output=True, text=True).stdout.split()
        if out:
            return int(out[0])
        if pid.poll() is not None:
            sys.exit("kelvra ended before its window opened")
        time.sleep(0.002)
    sys.exit("no kelvra window within 10 s")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime, all threads


def cpu_share(pid, seconds, during=None):
    """Share of one core that the whole process used over `seconds`."""
    start_cpu, start = cpu_seconds(pid), time.monotonic()
    end = start + seconds
    while time.monotonic() < end:
        if during:
            during()
        time.sleep(min(1.0, max(0.0, end - time.monotonic())))
    return (cpu_seconds(pid) - start_cpu) / (time.monotonic() - start)


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)


def main():
    kelvra = os.path.realpath(sys.argv[1])
    fade_load_s = float(os.environ.get("KELVRA_BENCH_FADE_SECONDS", "30"))
    idle_s = float(os.environ.get("KELVRA_BENCH_IDLE_SECONDS", "15"))
    with tempfile.TemporaryDirectory() as show:
        h.make_show(show)
        start = time.monotonic()
        proc = subprocess.Popen([kelvra], cwd=show, stdout=subprocess.DEVNULL)
        try:
            reader = None
            while reader is None:
                win = find_window(proc)
                try:
                    reader = h.XWindowReader(win, 960, 720)
                except RuntimeError:  # replaced while SDL set up its renderer
                    time.sleep(0.002)
                if time.monotonic() - start > 10:
                    sys.exit("cannot read the kelvra window")
            # The menu's first line (text row 1) in the first window size.
            while True:
                rows = reader.grab(0, 30, 480, 24)
                if rows is None:  # the window was replaced: find the new one
                    reader = h.XWindowReader(find_window(proc), 960, 720)
                    continue
                if rows and any(p != (0, 0, 0) for row in rows for p in row):
                    break
                if time.monotonic() - start > 10:
                    sys.exit("the menu did not appear within 10 s")
                time.sleep(0.001)
            menu_ms = (time.monotonic() - start) * 1000

            xdo("windowsize", str(win), "640", "480")
            time.sleep(0.5)
            xdo("windowfocus", "--sync", str(win))
            xdo("key", "5")

            # Fade-in of the first picture, timed on one pixel of colour 1.
            want = h.after_fade_in(h.COLOUR_1)
            first = last = None
            last_value = (0, 0, 0)
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                p = reader.pixel(320, 120)
                now = time.monotonic()
                if p is not None and p != last_value:
                    if first is None:
                        first = now
                    last, last_value = now, p
                if p == want and last is not None and now - last > 0.5:
                    break
                time.sleep(0.0005)
            if first is None or last_value != want:
                sys.exit(f"the fade-in did not reach {want} (last seen {last_value})")
            visible_s = last - first
            fade_in_s = visible_s * FADE_IN_FRAMES / VISIBLE_FADE_FRAMES

            # Fading all the time: a key each second ends each picture as
            # soon as its fade-in is over, so every frame changes the palette.
            fading = cpu_share(proc.pid, fade_load_s, during=lambda: xdo("key", "space"))

            # A picture waiting for its key: nothing on the screen changes. The
            # last key may still end the picture that is fading in, so wait
            # for a fade-in that has stayed finished.
            settle_until = time.monotonic() + 30
            stable_since = None
            while time.monotonic() < settle_until:
                now = time.monotonic()
                if reader.pixel(320, 120) == want:
                    stable_since = stable_since or now
                    if now - stable_since > 1.5:
                        break
                else:
                    stable_since = None
                time.sleep(0.05)
            else:
                sys.exit("no picture came to rest after the fading phase")
            still = cpu_share(proc.pid, idle_s)

            xdo("key", "Escape")
            status = proc.wait(timeout=20)
        finally:
            if proc.poll() is None:
                proc.kill()

    expected_fade = FADE_IN_FRAMES * FRAME_S
    print(f"renderer                      : {os.environ.get('SDL_RENDER_DRIVER', 'SDL default')}")
    print(f"start to menu on screen       : {menu_ms:7.1f} ms   (goal < 200 ms)")
    print(f"fade-in, visible span         : {visible_s:7.3f} s    ({VISIBLE_FADE_FRAMES} frames = "
          f"{VISIBLE_FADE_FRAMES * FRAME_S:.3f} s)")
    print(f"fade-in, whole (384 frames)   : {fade_in_s:7.3f} s    (goal {expected_fade:.3f} s within 1%: "
          f"off by {100 * (fade_in_s - expected_fade) / expected_fade:+.2f}%)")
    print(f"CPU while fading ({fade_load_s:.0f} s)       : {100 * fading:7.2f} % of one core   (goal <= 9%)")
    print(f"CPU while a picture waits ({idle_s:.0f} s) : {100 * still:7.2f} % of one core   (goal <= 1%)")
    print(f"exit status after ESC         : {status}")


if __name__ == "__main__":
    main()
