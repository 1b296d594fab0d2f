#!/usr/bin/env bash
# The desktop program's numbers under a virtual X server (Xvfb, software
# OpenGL): the show's pace, then a photographic show side by side with DOSBox
# doing the same work (a DOS program assembled from bench/dos/fade.asm):
# CPU while fading, while a picture waits, resident memory, time to the
# first frame, at 640x480, 960x720 and 1280x960. Without dosbox or nasm,
# kelvra's figures alone.
#
# usage: bash bench/desktop_bench.sh [PATH-TO-kelvra]   (default build/kelvra;
#   kelvra-tool is taken from the same folder)
#   KELVRA_BENCH_FADE_SECONDS / KELVRA_BENCH_IDLE_SECONDS: the windows (20 / 10);
#   KELVRA_BENCH_RUNS: alternating runs per size (3); KELVRA_BENCH_SIZES
#   ("640x480 960x720 1280x960"); KELVRA_PRESENT=gpu|surface as for kelvra.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kelvra=$(realpath "${1:-$here/../build/kelvra}")
tool="$(dirname "$kelvra")/kelvra-tool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# kelvra remembers its window's size: the runs' sizes stay out of the
# person's own settings.
export XDG_CONFIG_HOME="$work/config"
fade_com=""
if command -v dosbox >/dev/null && command -v nasm >/dev/null; then
  nasm -f bin -o "$work/fade.com" "$here/dos/fade.asm"
  fade_com="$work/fade.com"
fi
timeout 3000 xvfb-run -a -s "-screen 0 1400x1100x24 -nolisten tcp -noreset" \
  python3 "$here/desktop_bench.py" "$kelvra" "$tool" "$fade_com"
