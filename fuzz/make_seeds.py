#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into fuzz/corpus/<target>/: a few
good inputs to start from, and the regression inputs of the faults found by
attacking the tool and the show (their names say which). Deterministic; run
it again after changing it and commit what it writes.

usage: python3 fuzz/make_seeds.py
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- Pictures the user brings -------------------------------------------------

def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png(width, height, rows=None):
    """An 8-bit RGB PNG; `rows` None gives an empty image stream (header only)."""
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    data = zlib.compress(b"".join(b"\0" + r for r in rows), 9) if rows is not None else zlib.compress(b"", 9)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", data) + png_chunk(b"IEND", b"")


def jpeg_header_only(width, height):
    """Start of image, a baseline frame header of one component, a scan
    header and a few bytes of scan: what a reader sees before any pixel."""
    sof = struct.pack(">BHHB", 8, height, width, 1) + bytes([1, 0x11, 0])
    dqt = bytes([0]) + bytes([1] * 64)
    sos = bytes([1, 1, 0x00, 0, 63, 0])
    seg = lambda marker, body: bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body
    return b"\xff\xd8" + seg(0xDB, dqt) + seg(0xC0, sof) + seg(0xDA, sos) + bytes(200) + b"\xff\xd9"


def tool_image(args, suffix):
    """A small picture made by ImageMagick, when it is installed."""
    convert = "/usr/bin/convert"
    if not os.path.exists(convert):
        return None
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "seed" + suffix)
        subprocess.run([convert] + args + ["-strip", out], check=True)
        return open(out, "rb").read()


def pictures():
    t = "fuzz_image_reader"
    rows = [b"".join(bytes((x * 30 % 256, y * 30 % 256, (x + y) * 15 % 256)) for x in range(8)) for y in range(8)]
    put(t, "seed-8x8.png", png(8, 8, rows))
    jpg = tool_image(["-size", "16x16", "gradient:red-blue"], ".jpg")
    if jpg:
        put(t, "seed-16x16.jpg", jpg)
    progressive = tool_image(["-size", "16x16", "gradient:green-yellow", "-interlace", "JPEG"], ".jpg")
    if progressive:
        put(t, "seed-16x16-progressive.jpg", progressive)
    # Fault: sizes from headers were trusted (allocation failures, status 134).
    put(t, "regression-jpeg-65500x65500.jpg", jpeg_header_only(65500, 65500))
    put(t, "regression-png-36000x39000.png", png(36000, 39000))
    put(t, "regression-png-1000000x1000000-wraps-32-bits.png", png(1000000, 1000000))
    put(t, "regression-png-16384x4097-over-64-megapixels.png", png(16384, 4097))


# --- Sounds the user brings ---------------------------------------------------

def wav(frames, rate=8000, channels=1, data_bytes=None):
    pcm = b"".join(struct.pack("<h", int(8000 * ((i * 7) % 13 - 6) / 6)) * channels for i in range(frames))
    size = len(pcm) if data_bytes is None else data_bytes
    fmt = struct.pack("<HHIIHH", 1, channels, rate, (rate * 2 * channels) & 0xFFFFFFFF, 2 * channels, 16)
    return (b"RIFF" + struct.pack("<I", (36 + size) & 0xFFFFFFFF) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt +
            b"data" + struct.pack("<I", size) + pcm)


def float_wav(samples, rate=8000):
    """A mono 32-bit IEEE float WAV of `samples` (floats, NaN and infinities allowed)."""
    data = b"".join(struct.pack("<f", x) for x in samples)
    fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" +
            struct.pack("<I", len(data)) + data)


def flac_streaminfo_only(total_samples, channels, rate=44100, bits=16):
    """fLaC, one STREAMINFO block (the last) and nothing after it: 42 bytes."""
    info = struct.pack(">HH", 4096, 4096) + bytes(3) + bytes(3)
    packed = (rate << 44) | ((channels - 1) << 41) | ((bits - 1) << 36) | total_samples
    info += packed.to_bytes(8, "big") + bytes(16)
    return b"fLaC" + bytes([0x80]) + len(info).to_bytes(3, "big") + info


def sounds():
    t = "fuzz_sound_reader"
    put(t, "seed-100-frames.wav", wav(100))
    put(t, "seed-50-frames-stereo-44100.wav", wav(50, 44100, 2))
    sox = shutil.which("sox")
    if sox:
        with tempfile.TemporaryDirectory() as d:
            src, out = os.path.join(d, "in.wav"), os.path.join(d, "out.flac")
            open(src, "wb").write(wav(200, 11025))
            subprocess.run([sox, "-q", src, out], check=True)
            put(t, "seed-200-frames.flac", open(out, "rb").read())
    # Fault: frames x channels from the header allocated up front.
    put(t, "regression-flac-claims-2^36-frames-in-8-channels.flac", flac_streaminfo_only((1 << 36) - 1, 8))
    # Fault: a stream's data size (as a pipe gives it) taken for the length.
    put(t, "regression-wav-claims-4-GiB-of-data.wav", wav(4000, 8000, 1, 0xFFFFFFFF))
    # Fault: the low-pass filter grew with the claimed rate (15 million taps
    # and a second of work for a few bytes).
    put(t, "regression-wav-at-2147483647-hz.wav", wav(100, 2147483647))
    # Fault: a float sound with a NaN or an infinity packed to silence with
    # full-scale clicks (or all zeros, full-scale DC), status 0; resampling
    # spread one NaN over 190 bytes.
    tone = [0.5 * ((i * 7) % 13 - 6) / 6 for i in range(4000)]
    put(t, "regression-float-wav-with-a-nan.wav", float_wav(tone[:1000] + [float("nan")] + tone[1001:]))
    put(t, "regression-float-wav-with-infinities-at-44100-hz.wav",
        float_wav(tone[:2000] + [float("inf"), float("-inf")] + tone[2002:], 44100))


# --- Voice files and their block chains ---------------------------------------

def voc(chain):
    version = 0x010A
    return (b"Creative Voice File\x1a" + struct.pack("<HHH", 26, version, (~version + 0x1234) & 0xFFFF) + chain)


def block(kind, body):
    return bytes([kind]) + len(body).to_bytes(3, "little") + body


def sound(samples, tc=131):
    return block(1, bytes([tc, 0]) + samples)


def new_format(rate, channels, bits, codec, data):
    return block(9, struct.pack("<IBBH", rate, bits, channels, codec) + bytes(4) + data)


def silence(frames, tc=0):
    return block(3, struct.pack("<HB", frames - 1, tc))


def repeat(count):
    return block(6, struct.pack("<H", count))


END_REPEAT = block(7, b"")
TERMINATOR = b"\0"


def voices():
    good = sound(bytes((i * 5) % 256 for i in range(400))) + TERMINATOR
    every_kind = (block(8, struct.pack("<HBB", 65536 - 256000000 // (2 * 22050), 0, 1)) +
                  sound(bytes(range(64))) + block(2, bytes(range(64, 96))) + silence(100, 131) +
                  block(4, struct.pack("<H", 7)) + block(5, b"title\0") + repeat(2) + sound(bytes(10)) + END_REPEAT +
                  new_format(8000, 1, 16, 4, bytes(40)) + TERMINATOR)
    # Faults: a rate ratio of 2^32 sized a resampling buffer of 144 GB; a
    # repeat count of FFFEh around 60,000 samples headed for 8 GB; 1.1 KB
    # made a WAV of 1.6 GB.
    rate = new_format(4294967295, 1, 8, 0, bytes(8)) + silence(65536) + TERMINATOR
    repeated = repeat(0xFFFE) + sound(bytes(128 + i % 7 for i in range(60000))) + END_REPEAT + TERMINATOR
    bomb = new_format(48000, 2, 16, 4, bytes(4)) + (repeat(500) + silence(65536) + END_REPEAT) * 70 + TERMINATOR
    # Fault: 58 bytes at a rate of FFFFFFFFh whose short silence, resampled
    # to it, was within the WAV's limit: 12 s and 361 MB of work, then no
    # WAV ("Format not recognised.") and a 0-byte file.
    short = new_format(4294967295, 1, 8, 0, bytes(8)) + silence(100) + TERMINATOR
    for target, wrap in (("fuzz_voice_file", voc), ("fuzz_voice_blocks", lambda c: c)):
        put(target, "seed-one-block.voc", wrap(good))
        put(target, "seed-every-block-type.voc", wrap(every_kind))
        put(target, "regression-4294967295-hz-then-silence.voc", wrap(rate))
        put(target, "regression-repeat-fffe-around-60000-samples.voc", wrap(repeated))
        put(target, "regression-1-kb-of-silences-makes-gigabytes.voc", wrap(bomb))
        put(target, "regression-58-bytes-at-4294967295-hz.voc", wrap(short))


# --- The show's own files -----------------------------------------------------

def solid_picture(colour):
    p = bytearray(768)
    p[colour * 3] = 63
    return bytes(p) + bytes([129, colour]) * 500


def show_files():
    put("fuzz_picture_decoder", "seed-solid.pic", solid_picture(1)[768:])
    stripes = b"".join(bytes([0x7F]) + bytes(range(128)) + bytes([0x81, 200]) for _ in range(250))
    put("fuzz_picture_decoder", "seed-literal-and-runs.pic", stripes)
    # A run that starts at pixel 63999 spills up to 127 bytes past the screen.
    put("fuzz_picture_decoder", "seed-spill-past-the-screen.pic", bytes([0x81, 1]) * 499 + bytes([0x7E]) + bytes(127) +
        bytes([0x81, 2]))

    # fuzz_show_run and fuzz_check: a first byte file + 12 x path (0 the
    # sound card, 1 the D/A converter, 2 none), then the file.
    def pick(file, path=0):
        return bytes([file + 12 * path])
    sample = voc(sound(bytes(range(128, 228))) + TERMINATOR)
    for target in ("fuzz_show_run", "fuzz_check"):
        put(target, "seed-picture-0.bin", pick(0, 1) + solid_picture(3))
        put(target, "seed-sample-8-dac.bin", pick(8, 1) + sample)
        put(target, "seed-sample-9-card.bin", pick(9, 0) + sample)
        put(target, "seed-driver-card.bin", pick(11, 0) + b"not a driver")
        put(target, "seed-picture-longer-than-its-buffer.bin", pick(0, 2) + solid_picture(2) + bytes(16001 - 1768))
        put(target, "seed-sample-shorter-than-its-headers.bin", pick(10, 1) + sample[:26])
        put(target, "seed-endless-repeat-card.bin", pick(8, 0) + voc(repeat(0xFFFF) + sound(bytes(50)) + END_REPEAT))
        put(target, "seed-empty-driver.bin", pick(11, 0))


# --- Key scripts and durations -----------------------------------------------

def key_scripts():
    t = "fuzz_key_script"
    put(t, "seed-show.txt", b"5 +8s space +8s esc")
    put(t, "seed-every-unit.txt", b"1 +0.5 up +10ms A +250us +750000ns z +2f f12 ctrl-c")
    # Fault: signed overflow of one delay, of the script's time, and of a
    # --shot-at time, which shares the parser.
    put(t, "regression-one-delay-overflows.txt", b"5 +10000000000000000us esc")
    put(t, "regression-ten-delays-overflow.txt", b"5" + b" +1000000000s" * 10 + b" esc")
    put(t, "regression-shot-at-time-overflows.txt", b"10000000000000000us")
    # Faults: a script's time past what the sound's arithmetic is exact for
    # (+1600000000s overflowed the band-limited step), and an editor's
    # byte-order mark taken for part of the first key.
    put(t, "regression-delay-past-the-sounds-grid.txt", b"+1600000000s 5")
    put(t, "regression-delay-a-nanosecond-past-a-week.txt", b"5 +604800s +1ns esc")
    put(t, "regression-byte-order-mark.txt", b"\xef\xbb\xbf5 +8s space +8s esc")


def main():
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)
    pictures()
    sounds()
    voices()
    show_files()
    key_scripts()
    total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(CORPUS) for f in fs)
    print(f"wrote {sum(len(fs) for _, _, fs in os.walk(CORPUS))} files, {total} bytes, under {CORPUS}")


if __name__ == "__main__":
    sys.exit(main())
