#!/usr/bin/env bash
# The desktop program's numbers under a virtual X server (Xvfb, software
# OpenGL), window 640x480: start to menu, the fade-in's length seen from
# outside, and the whole process's CPU while fading and while still.
#
# usage: bash bench/desktop_bench.sh [PATH-TO-kelvra]   (default build/kelvra)
#   SDL_RENDER_DRIVER=software|opengl picks SDL's renderer;
#   KELVRA_BENCH_FADE_SECONDS / KELVRA_BENCH_IDLE_SECONDS set the windows (30 / 15).
set -euo pipefail
# A machine without a sound card would fill the output with the sound
# library's complaints; the picture figures do not depend on sound.
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
here=$(cd "$(dirname "$0")" && pwd)
kelvra=$(realpath "${1:-$here/../build/kelvra}")
exec timeout 300 xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
  python3 "$here/desktop_bench.py" "$kelvra"
