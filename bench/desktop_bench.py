"""The desktop program's numbers, measured from outside as a user would see
them, on the X server given by DISPLAY. Run it through desktop_bench.sh,
which starts a virtual X server and builds the DOS program for DOSBox.

1. The show's pace: the fade-in of a two-colour picture timed on one pixel
   (no sound card, so that the host's clock alone sets the pace).
2. A photographic show (kelvra-tool make-demo: every colour changes on every
   step of a fade) side by side with DOSBox running the same work (fade.com,
   built from bench/dos/fade.asm): the whole process's CPU while fading with
   the D/A converter playing, while a picture waits for its key, resident
   memory, and the time to the first frame. Medians of alternating runs.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

# The show folder and the colours are the end-to-end tests' own.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "lib"))
import desktop_helpers as h  # noqa: E402
import x_window  # noqa: E402

FRAME_S = 800 * 449 / 25_175_000  # one emulated VGA frame: 14.268 ms
FADE_IN_FRAMES = 384
# Of the fade-in's 384 retraces, colour 1 first changes with the write after
# the 5th (its first red step; the first step writes black again) and last
# with the write after the 381st (its last blue step).
VISIBLE_FADE_FRAMES = 381 - 5


def find_window(pid, timeout_s=10, name="^kelvra$"):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                             capture_output=True, text=True).stdout.split()
        if out:
            return int(out[0])
        if pid.poll() is not None:
            sys.exit(f"the program ended before its window ({name}) opened")
        time.sleep(0.002)
    sys.exit(f"no window {name} within {timeout_s} s")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime, all threads


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def cpu_share(pid, seconds, during=None, resident=None):
    """Share of one core that the whole process used over `seconds`; calls
    `during` once a second and keeps the largest resident size in
    `resident` (a list)."""
    start_cpu, start = cpu_seconds(pid), time.monotonic()
    end = start + seconds
    while time.monotonic() < end:
        if during:
            during()
        if resident is not None:
            resident.append(resident_mb(pid))
        time.sleep(min(1.0, max(0.0, end - time.monotonic())))
    return (cpu_seconds(pid) - start_cpu) / (time.monotonic() - start)


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)


# Every start at the size the readers expect: kelvra remembers the size its
# window had when it closed, and each run resizes it.
KELVRA_WINDOW = ["--window", "960x720"]


def open_reader(proc, name, width, height, started):
    """A reader of the window whose name starts with `name`, found as soon
    as it is there."""
    while True:
        try:
            return x_window.XWindowReader(x_window.find_window_fast(name, proc=proc), width, height)
        except RuntimeError:  # not there yet, or replaced while it was being set up
            time.sleep(0.001)
        if proc.poll() is not None:
            sys.exit(f"the program ended before its window ({name}) could be read")
        if time.monotonic() - started > 10:
            sys.exit(f"cannot read the window {name}")


def first_lit(reader, x, y, w, hgt, started, what):
    """Seconds from `started` until the area shows anything but black."""
    while True:
        rows = reader.grab(x, y, w, hgt)
        if rows and any(p != (0, 0, 0) for row in rows for p in row):
            return time.monotonic() - started
        if time.monotonic() - started > 10:
            sys.exit(f"{what} did not appear within 10 s")
        time.sleep(0.001)


def end(proc, keys=("Escape",), timeout_s=20):
    for key in keys:
        subprocess.run(["xdotool", "key", key])
    try:
        proc.wait(timeout=timeout_s)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


# --- 1. the pace of a fade-in ----------------------------------------------------

def pace(kelvra):
    with tempfile.TemporaryDirectory() as show:
        h.make_show(show)
        env = {**os.environ, "SDL_AUDIODRIVER": "none"}  # the host's clock alone
        proc = subprocess.Popen([kelvra, *KELVRA_WINDOW], cwd=show, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        try:
            started = time.monotonic()
            reader = open_reader(proc, "kelvra", 960, 720, started)
            first_lit(reader, 0, 30, 480, 24, started, "the menu")
            win = reader.window
            xdo("windowsize", str(win), "640", "480")
            time.sleep(0.5)
            xdo("windowfocus", "--sync", str(win))
            xdo("key", "5")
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
        finally:
            end(proc)
    visible_s = last - first
    fade_in_s = visible_s * FADE_IN_FRAMES / VISIBLE_FADE_FRAMES
    expected = FADE_IN_FRAMES * FRAME_S
    print(f"pace: the fade-in of 384 frames took {fade_in_s:.3f} s, want {expected:.3f} s within 1 %: "
          f"off by {100 * (fade_in_s - expected) / expected:+.2f} % (timed on one pixel, no sound card)")


# --- 2. side by side ----------------------------------------------------------------

def kelvra_fading(kelvra, demo, size, seconds):
    """Start to menu (ms), CPU while fading with the D/A converter at 378h
    playing, largest resident size (MB), the presentation path, and the
    start-up's parts as kelvra measures them ({step: ms})."""
    env = {**os.environ, "SDL_AUDIODRIVER": "dummy", "KELVRA_PRESENT": os.environ.get("KELVRA_PRESENT", "auto"),
           "KELVRA_STARTUP_TIMES": "1"}
    with tempfile.TemporaryFile("w+") as err:
        started = time.monotonic()
        proc = subprocess.Popen([kelvra, *KELVRA_WINDOW], cwd=demo, stdout=subprocess.DEVNULL, stderr=err, env=env)
        try:
            reader = open_reader(proc, "kelvra", 960, 720, started)
            menu_ms = 1000 * first_lit(reader, 0, 30, 480, 24, started, "the menu")
            win = reader.window
            xdo("windowsize", str(win), str(size[0]), str(size[1]))
            time.sleep(0.5)
            xdo("windowfocus", "--sync", str(win))
            xdo("key", "3")  # the D/A converter at 378h, like fade.com
            time.sleep(8)    # loading, the text's fade-out, the first fade-in
            resident = []
            # A key a second ends each picture as soon as its fade-in is
            # over, so that every frame changes every colour.
            share = cpu_share(proc.pid, seconds, during=lambda: xdo("key", "space"), resident=resident)
        finally:
            end(proc)
        err.seek(0)
        lines = err.read().splitlines()
        path = next((line.split(": ", 2)[2].strip() for line in lines if "presentation:" in line), "?")
        parts = next((startup_parts(line) for line in lines if "start-up:" in line), {})
    return menu_ms, share, max(resident), path, parts


def startup_parts(line):
    """kelvra's start-up line as {step: ms}: "display 7.0 ms, machine 0.3 ms,
    ...; the PC's first frame ready 7.4 ms in; all 13.5 ms"."""
    parts = {}
    for piece in line.split("start-up: ", 1)[1].replace(";", ",").split(","):
        words = piece.split()
        if "ms" in words:
            at = words.index("ms")
            name = " ".join(w for w in words[:at - 1] if w not in ("the", "ready"))
            parts[name] = float(words[at - 1])
    return parts


def kelvra_waiting(kelvra, demo, size, seconds):
    """CPU while the first picture waits for its key (no sound chosen)."""
    env = {**os.environ, "SDL_AUDIODRIVER": "dummy"}
    started = time.monotonic()
    proc = subprocess.Popen([kelvra, *KELVRA_WINDOW], cwd=demo, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    try:
        reader = open_reader(proc, "kelvra", 960, 720, started)
        first_lit(reader, 0, 30, 480, 24, started, "the menu")
        win = reader.window
        xdo("windowsize", str(win), str(size[0]), str(size[1]))
        time.sleep(0.5)
        xdo("windowfocus", "--sync", str(win))
        xdo("key", "5")
        settle(reader, size)
        return cpu_share(proc.pid, seconds)
    finally:
        end(proc)


def settle(reader, size, still_s=1.5, timeout_s=40):
    """Waits until a picture has been shown and stays unchanged."""
    x, y = size[0] // 2, size[1] // 3
    last, since = None, None
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        rows = reader.grab(x - 8, y, 16, 1)
        p = tuple(rows[0]) if rows else None
        now = time.monotonic()
        if p != last:
            last, since = p, now
        elif p and any(c != (0, 0, 0) for c in p) and now - since > still_s:
            return
        time.sleep(0.05)
    sys.exit("no picture came to rest")


def dosbox_run(fade_com, size, seconds, waiting):
    """DOSBox 0.74 running fade.com (or `fade w`) in a window of `size`:
    start to its first frame (ms), CPU share, largest resident size (MB)."""
    with tempfile.TemporaryDirectory() as drive:
        with open(fade_com, "rb") as src, open(os.path.join(drive, "FADE.COM"), "wb") as dst:
            dst.write(src.read())
        conf = os.path.join(drive, "bench.conf")
        with open(conf, "w") as f:
            f.write("[sdl]\nfullscreen=false\noutput=opengl\n"
                    f"windowresolution={size[0]}x{size[1]}\n"
                    "[render]\naspect=true\n[speaker]\ndisney=true\n"
                    f"[autoexec]\nmount c {drive}\nc:\nFADE.COM{' W' if waiting else ''}\nexit\n")
        env = {**os.environ, "SDL_AUDIODRIVER": "dummy"}
        started = time.monotonic()
        proc = subprocess.Popen(["dosbox", "-conf", conf], cwd=drive, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env)
        reader = None
        try:
            reader = open_reader(proc, "DOSBox", size[0], size[1], started)
            first_ms = 1000 * first_lit(reader, 0, 0, size[0], size[1], started, "DOSBox's first frame")
            time.sleep(3)  # DOSBox starts the program
            resident = []
            share = cpu_share(proc.pid, seconds, resident=resident)
        finally:
            if reader:
                xdo("windowfocus", "--sync", str(reader.window))
            end(proc, keys=("space",))
    return first_ms, share, max(resident)


def side_by_side(kelvra, tool, fade_com):
    fade_s = float(os.environ.get("KELVRA_BENCH_FADE_SECONDS", "20"))
    idle_s = float(os.environ.get("KELVRA_BENCH_IDLE_SECONDS", "10"))
    runs = int(os.environ.get("KELVRA_BENCH_RUNS", "3"))
    sizes = [tuple(int(v) for v in s.split("x"))
             for s in os.environ.get("KELVRA_BENCH_SIZES", "640x480 960x720 1280x960").split()]
    rows = []
    path = "?"
    starts = []  # (menu on screen, kelvra's own parts) of every start
    with tempfile.TemporaryDirectory() as work:
        demo = os.path.join(work, "demo")
        subprocess.run([tool, "make-demo", demo], check=True, stdout=subprocess.DEVNULL)
        for size in sizes:
            k_menu, k_fade, k_res, k_wait, d_first, d_fade, d_res, d_wait = ([] for _ in range(8))
            for _ in range(runs):  # alternating, so that a change of load hits both
                menu_ms, share, res, path, parts = kelvra_fading(kelvra, demo, size, fade_s)
                k_menu.append(menu_ms), k_fade.append(share), k_res.append(res)
                starts.append((menu_ms, parts))
                k_wait.append(kelvra_waiting(kelvra, demo, size, idle_s))
                if fade_com:
                    first_ms, share, res = dosbox_run(fade_com, size, fade_s, waiting=False)
                    d_first.append(first_ms), d_fade.append(share), d_res.append(res)
                    d_wait.append(dosbox_run(fade_com, size, idle_s, waiting=True)[1])
            med = lambda v: statistics.median(v) if v else None
            rows.append((size, med(d_fade), med(k_fade), med(d_wait), med(k_wait), med(d_res), med(k_res),
                         med(d_first), med(k_menu)))
            print(f"  {size[0]}x{size[1]} measured", file=sys.stderr)

    pct = lambda v: f"{100 * v:.1f} %" if v is not None else "-"
    mb = lambda v: f"{v:.0f} MB" if v is not None else "-"
    ms = lambda v: f"{v:.0f} ms" if v is not None else "-"
    print(f"side by side under Xvfb, medians of {runs} alternating runs, whole process, all threads; "
          f"kelvra's presentation: {path}; DOSBox 0.74: output=opengl, aspect=true, cycles auto, "
          "SDL's dummy sound driver for both")
    print()
    print("| window | fading: DOSBox | fading: kelvra | kelvra / DOSBox | waiting: DOSBox | waiting: kelvra "
          "| resident: DOSBox | resident: kelvra | first frame: DOSBox | menu on screen: kelvra |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for size, d_fade, k_fade, d_wait, k_wait, d_res, k_res, d_first, k_menu in rows:
        ratio = f"{k_fade / d_fade:.2f}" if d_fade else "-"
        print(f"| {size[0]}x{size[1]} | {pct(d_fade)} | {pct(k_fade)} | {ratio} | {pct(d_wait)} | {pct(k_wait)} "
              f"| {mb(d_res)} | {mb(k_res)} | {ms(d_first)} | {ms(k_menu)} |")
    print()
    print("goals: fading at most half of DOSBox's CPU; waiting at most 0.3 %; resident at most DOSBox's; "
          "menu on screen at most 100 ms on a quiet machine")
    if starts and starts[0][1]:
        # The steps kelvra times itself, from the desktop's making; the menu
        # on screen takes besides them the program's loading before main and
        # the X server's showing of the window.
        med = lambda name: statistics.median(p.get(name, 0.0) for _, p in starts)
        menu = statistics.median(m for m, _ in starts)
        first_frame = med("PC's first frame")
        path_steps = ", ".join(f"{n} {med(n):.1f} ms" for n in ("display", "machine", "window", "first picture"))
        print(f"start-up, medians of {len(starts)} starts: menu on screen {menu:.0f} ms; kelvra's own steps: "
              f"{path_steps} (the PC's first frame ready {first_frame:.1f} ms in), "
              f"then, after the first picture, sound {med('sound'):.1f} ms; the rest is the libraries' loading "
              "before main and the X server's showing of the window")


def main():
    kelvra = os.path.realpath(sys.argv[1])
    tool = os.path.realpath(sys.argv[2])
    fade_com = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else None
    with open("/proc/loadavg") as f:
        print(f"load average at the start: {' '.join(f.read().split()[:3])} ({os.cpu_count()} cores; numbers are "
              "noisy above half of that)")
    pace(kelvra)
    if not fade_com:
        print("DOSBox or nasm is not installed (scripts/setup.sh's benchmark packages): kelvra alone")
    side_by_side(kelvra, tool, fade_com)


if __name__ == "__main__":
    main()
