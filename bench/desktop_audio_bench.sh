#!/usr/bin/env bash
# The desktop's sound under a virtual X server: underruns over a long show on
# the D/A converter at 278h, the latency from a DAC write to the speaker, and
# the CPU of the D/A path with sound against the same show without sound, and
# the CPU of a picture waiting in a show whose sound falls silent (D/A and
# Sound Blaster paths: the card let go in each silence).
#
# usage: bash bench/desktop_audio_bench.sh [PATH-TO-kelvra]   (default build/kelvra)
#   KELVRA_BENCH_SOUND_SECONDS: each measured window (60; 600 for a 10-minute show);
#   SDL_AUDIODRIVER: dummy (default) or disk (written to /dev/null).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kelvra=$(realpath "${1:-$here/../build/kelvra}")
seconds=${KELVRA_BENCH_SOUND_SECONDS:-60}
# Its settings (the remembered size and volume) stay out of the person's.
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
export XDG_CONFIG_HOME="$config"
timeout $((5 * (${seconds%.*} + 40) + 60)) xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" \
  python3 "$here/desktop_audio_bench.py" "$kelvra"
