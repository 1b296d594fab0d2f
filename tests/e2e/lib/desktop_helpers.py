"""Helpers of the desktop's end-to-end tests (and its benchmarks): a tiny
show folder of our own, pixel reads from screenshots, the window's picture
against the sharp-scaling rule, the recorded sound's tones, and a window
close as a window manager sends it. Standard library only (screenshots come
as PPM)."""
import ctypes
import struct
import sys

# Picture colours as DAC values: top half colour 1, bottom half colour 2.
COLOUR_1 = (40, 20, 63)
COLOUR_2 = (10, 50, 30)


def dac_to_8bit(c):
    return (c * 255 + 31) // 63


def after_fade_in(dac):
    """What the DAC holds after a fade-in: red and green at their targets,
    blue after 31 advances of two steps each."""
    r, g, b = dac
    return (dac_to_8bit(r), dac_to_8bit(g), dac_to_8bit(min(b, 62)))


def make_show(folder):
    """kelvra.doc, eight pictures and three short samples."""
    with open(f"{folder}/kelvra.doc", "w") as f:
        f.write("made by the desktop tests\n")
    palette = bytearray(768)
    palette[3:6] = bytes(COLOUR_1)
    palette[6:9] = bytes(COLOUR_2)
    for k in range(8):
        stream = bytearray()
        for y in range(200):
            c = 1 if y < 100 else 2
            stream += bytes([129, c, 129, c, 193, c])  # runs of 128, 128 and 64
        with open(f"{folder}/kelvra.00{k}", "wb") as f:
            f.write(palette + stream)
    n = 4000
    header = b"Creative Voice File\x1a" + struct.pack("<HHH", 26, 0x010A, (~0x010A + 0x1234) & 0xFFFF)
    block = bytes([1]) + struct.pack("<I", n + 2)[:3] + bytes([131, 0]) + bytes([128]) * n + bytes([0])
    for name in ("kelvra.008", "kelvra.009", "kelvra.00a"):
        with open(f"{folder}/{name}", "wb") as f:
            f.write(header + block)


# The three samples of make_tone_show: square waves of these periods in
# bytes, so 1001, 2002 and 500 Hz at the D/A path's 8007.93 bytes a second.
TONE_PERIODS = (8, 4, 16)
TONE_HZ = tuple(1_193_180 / 149 / p for p in TONE_PERIODS)
SAMPLE_BYTES = 4000  # half a second each
# The show's order of the samples, ten entries.
PLAY_ORDER = (0, 0, 0, 1, 1, 0, 0, 0, 2, 2)


def voice_file(data):
    header = b"Creative Voice File\x1a" + struct.pack("<HHH", 26, 0x010A, (~0x010A + 0x1234) & 0xFFFF)
    block = bytes([1]) + struct.pack("<I", len(data) + 2)[:3] + bytes([131, 0]) + bytes(data) + bytes([0])
    return header + block


def make_tone_show(folder):
    """make_show with three samples of different pitch, so that the order in
    which the show plays them can be heard."""
    make_show(folder)
    for name, period in zip(("kelvra.008", "kelvra.009", "kelvra.00a"), TONE_PERIODS):
        data = [0x00 if i % period < period // 2 else 0xFF for i in range(SAMPLE_BYTES)]
        with open(f"{folder}/{name}", "wb") as f:
            f.write(voice_file(data))


QUIET_SAMPLE_BYTES = 62_000  # as long as a sample's buffer takes: 7.7 s
QUIET_TONE_BYTES = 2_000     # a quarter of a second


def make_quiet_show(folder):
    """make_tone_show with samples that sound for a quarter of a second and
    then hold the D/A converter at 80h, silent, for seven and a half."""
    make_show(folder)
    for name, period in zip(("kelvra.008", "kelvra.009", "kelvra.00a"), TONE_PERIODS):
        data = [(0x40 if i % period < period // 2 else 0xC0) if i < QUIET_TONE_BYTES else 0x80
                for i in range(QUIET_SAMPLE_BYTES)]
        with open(f"{folder}/{name}", "wb") as f:
            f.write(voice_file(data))


def read_s16(path):
    """Raw 16-bit native-endian mono frames, as SDL's disk audio writes them."""
    import array
    a = array.array("h")
    with open(path, "rb") as f:
        a.frombytes(f.read())
    return a


def tone_runs(frames, rate=48_000, window=960):
    """The tones heard, as runs [tone index, first frame, frame count], tone
    None for silence, from 20 ms windows (Goertzel at each of TONE_HZ)."""
    import math
    coeffs = [2 * math.cos(2 * math.pi * hz / rate) for hz in TONE_HZ]
    runs = []
    for start in range(0, len(frames) - window + 1, window):
        chunk = frames[start:start + window]
        energy = sum(x * x for x in chunk) / window
        tone = None
        if energy > 1000:  # a full-swing D/A converter is about 2,000 RMS
            powers = []
            for k in coeffs:
                a = b = 0.0
                for x in chunk:
                    a, b = x + k * a - b, a
                powers.append(a * a + b * b - k * a * b)
            best = max(range(len(powers)), key=powers.__getitem__)
            tone = best if powers[best] > 4 * sorted(powers)[-2] else "?"
        if runs and runs[-1][0] == tone:
            runs[-1][2] += window
        else:
            runs.append([tone, start, window])
    return runs


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255", "not an 8-bit PPM"
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos + 1:pos + 1 + w * h * 3]


def pixel(image, x, y):
    w, _, rgb = image
    i = (y * w + x) * 3
    return tuple(rgb[i:i + 3])


def fit_4x3(w, h):
    if w * 3 >= h * 4:
        rw, rh = (h * 4 + 1) // 3, h
    else:
        rw, rh = w, (w * 3 + 2) // 4
    return (w - rw) // 2, (h - rh) // 2, rw, rh


def axis_taps(source, destination):
    """media/sharp_axis.h: the source enlarged by the largest whole factor
    that fits, then sampled linearly with pixel centres aligned; weights in
    256ths. (first, second, weight of second) per destination position."""
    factor = max(1, destination // source)
    enlarged = source * factor
    taps = []
    for d in range(destination):
        pos = ((2 * d + 1) * enlarged * 256) // (2 * destination) - 128
        pos = min(max(pos, 0), (enlarged - 1) * 256)
        e0 = pos // 256
        e1 = min(e0 + 1, enlarged - 1)
        taps.append((e0 // factor, e1 // factor, pos % 256))
    return taps


def scale_sharp(image, width, height):
    """media::scale_sharp of an (w, h, rgb) image, written again here so that
    the window is checked against the rule, not against its own code."""
    w, h, rgb = image
    xs, ys = axis_taps(w, width), axis_taps(h, height)

    def blend(a, b, weight):
        return (a * (256 - weight) + b * weight + 128) >> 8

    across = {}

    def row_across(y):
        if y not in across:
            src = rgb[y * w * 3:(y + 1) * w * 3]
            out = bytearray(width * 3)
            for x, (f, s, wt) in enumerate(xs):
                for c in range(3):
                    out[x * 3 + c] = blend(src[f * 3 + c], src[s * 3 + c], wt)
            across[y] = out
        return across[y]

    out = bytearray()
    for f, s, wt in ys:
        top, bottom = row_across(f), row_across(s)
        out += top if wt == 0 else bytes(blend(a, b, wt) for a, b in zip(top, bottom))
    return width, height, bytes(out)


def window_differences(shown, reference):
    """Where a window's picture differs from the reference screen scaled
    sharp into the window's 4:3 area with black bars: [] when it does not."""
    w, h, rgb = shown
    x0, y0, aw, ah = fit_4x3(w, h)
    _, _, want = scale_sharp(reference, aw, ah)
    wrong = []
    for y in range(h):
        row = rgb[y * w * 3:(y + 1) * w * 3]
        if y0 <= y < y0 + ah:
            if row[:x0 * 3].strip(b"\0") or row[(x0 + aw) * 3:].strip(b"\0"):
                wrong.append(f"row {y}: a bar is not black")
            inside = row[x0 * 3:(x0 + aw) * 3]
            expected = want[(y - y0) * aw * 3:(y - y0 + 1) * aw * 3]
            if inside != expected:
                x = next(i for i in range(aw * 3) if inside[i] != expected[i]) // 3
                wrong.append(f"({x0 + x}, {y}) is {tuple(inside[x * 3:x * 3 + 3])}, "
                             f"want {tuple(expected[x * 3:x * 3 + 3])}")
        elif row.strip(b"\0"):
            wrong.append(f"row {y}: a bar is not black")
        if len(wrong) >= 5:
            break
    return wrong


def text_ink(image, rect):
    """For each of the 80x25 cells inside `rect`: has it visible ink?"""
    w, h, rgb = image
    x0, y0, rw, rh = rect
    ink = []
    for row in range(25):
        for col in range(80):
            xa, xb = x0 + col * rw // 80, x0 + (col + 1) * rw // 80
            ya, yb = y0 + row * rh // 25, y0 + (row + 1) * rh // 25
            total = 0
            for y in range(ya, yb):
                line = rgb[(y * w + xa) * 3:(y * w + xb) * 3]
                total += sum(line)
            ink.append(total / ((xb - xa) * (yb - ya) * 3) > 8)
    return ink


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", head[16:24])


def close_window(window_id):
    """Sends WM_DELETE_WINDOW, as a window manager does for the close button."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the X display")
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = window_id
    event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def main(argv):
    command = argv[1]
    if command == "make-show":
        make_show(argv[2])
    elif command == "make-tone-show":
        make_tone_show(argv[2])
    elif command == "make-quiet-show":
        make_quiet_show(argv[2])
    elif command == "close":
        close_window(int(argv[2]))
    elif command == "pixel":  # FILE X Y -> "r g b"
        print(*pixel(read_ppm(argv[2]), int(argv[3]), int(argv[4])))
    elif command == "png-size":
        print(*png_size(argv[2]))
    elif command == "same-as-scaled":  # SHOWN.ppm REFERENCE.ppm: the window against the screen
        wrong = window_differences(read_ppm(argv[2]), read_ppm(argv[3]))
        if wrong:
            sys.exit("differs from the reference scaled sharp: " + "; ".join(wrong))
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main(sys.argv)

