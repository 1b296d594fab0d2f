#!/usr/bin/env bash
# kelvra-tool record on the demo show's photographs: the full 8-picture show
# (75.06 s of show, 5261 frames at 70.086 Hz, the D/A converter's sound)
# into .mkv, as a multiple of real time; where the time goes (emulation and
# the mix, rendering and scaling, the pipes, the encoder); the sizes a
# recording can take, the GIF made here among them; and encoder settings
# against file size and speed, on 20 s of the show's fades captured raw.
#
# usage: bash bench/record_bench.sh [PATH-TO-kelvra-tool] [RUNS]   (default build/kelvra-tool, 3)
# The machine's load is printed before and after: on a shared machine the
# figures are only as good as the quiet they were taken in.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath "${1:-$here/../build/kelvra-tool}")
runs=${2:-3}
command -v ffmpeg >/dev/null || { echo "no ffmpeg: bash scripts/setup.sh installs it"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
show="$work/show"
"$tool" make-demo "$show" >/dev/null
keys="2 +7s space +9.2s space +9.2s space +9.2s space +9.2s space +9.2s space +9.2s space +9.2s esc"
show_s=75.06

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

# measure LABEL COMMAND...: wall and CPU (user + system, children included).
measure() {
  local label=$1
  shift
  if ! /usr/bin/time -o "$work/time" -f "%e %U %S" "$@" >/dev/null 2>"$work/err"; then
    echo "  $label: FAILED"
    sed 's/^/    /' "$work/err"
    return 1
  fi
  read -r wall user sys < <(tail -n 1 "$work/time")
  echo "$wall" >>"$work/walls"
  awk -v l="$label" -v w="$wall" -v u="$user" -v s="$sys" -v show="$show_s" \
    'BEGIN { printf "  %-44s %6.2f s wall  %6.2f s CPU (%5.2f user %5.2f sys)  %5.1fx real time\n", l, w, u + s, u, s, show / w }'
}

# Stand-ins for ffmpeg, first on PATH: one that only drains both pipes (our
# side's cost alone), one that keeps the raw frames.
mkdir "$work/drain" "$work/keep"
cat >"$work/drain/ffmpeg" <<'EOF'
#!/bin/sh
cat <&3 >/dev/null &
cat <&4 >/dev/null
wait
EOF
cat >"$work/keep/ffmpeg" <<EOF
#!/bin/sh
cat <&3 >"$work/raw.rgb" &
cat <&4 >/dev/null
wait
EOF
chmod +x "$work/drain/ffmpeg" "$work/keep/ffmpeg"

echo "where the time goes (one run each):"
measure "emulation alone (run)" "$tool" run --dir "$show" --keys "$keys"
measure "emulation and the 48 kHz mix (run --wav)" "$tool" run --dir "$show" --keys "$keys" --wav "$work/run.wav"
# A .webm's frames go to ffmpeg raw; a .mkv's are encoded here first.
measure "+ every frame rendered, scaled, piped raw (drain)" env PATH="$work/drain:$PATH" "$tool" record --force --dir "$show" --keys "$keys" "$work/x.webm"
measure "  the same at 960x720 (--scale 3)" env PATH="$work/drain:$PATH" "$tool" record --force --dir "$show" --keys "$keys" --scale 3 "$work/x.webm"
measure "+ encoded here, lossless, on every core (drain)" env PATH="$work/drain:$PATH" "$tool" record --force --dir "$show" --keys "$keys" "$work/x.mkv"

echo "the whole recording into .mkv at 640x480 (H.264 lossless RGB + FLAC), $runs runs:"
rm -f "$work/walls"
for i in $(seq "$runs"); do
  measure "run $i" "$tool" record --force --dir "$show" --keys "$keys" "$work/show.mkv"
done
sort -n "$work/walls" | awk -v show="$show_s" '{ w[NR] = $1 } END {
  m = NR % 2 ? w[(NR + 1) / 2] : (w[NR / 2] + w[NR / 2 + 1]) / 2
  printf "  median of %d runs: %.2f s wall, %.1fx real time (fastest %.1fx, slowest %.1fx)\n", NR, m, show / m, show / w[1], show / w[NR] }'
echo "  file: $(( $(stat -c %s "$work/show.mkv") / 1000000 )) MB"

echo "other sizes and files (one run each; the GIF from 2 s holds 73.06 s):"
for how in "--native:mkv" "--scale 1:mkv" "--scale 3:mkv" ":mp4" ":webm" ":gif" "--from 2s:gif"; do
  opts=${how%%:*}
  ext=${how##*:}
  # shellcheck disable=SC2086
  measure "${opts:-default} .$ext" "$tool" record --force --dir "$show" --keys "$keys" $opts "$work/o.$ext"
  awk -v b="$(stat -c %s "$work/o.$ext")" 'BEGIN { printf "    %.1f MB\n", b / 1e6 }'
done

echo "encoder settings on 20 s of fades (1402 frames, 640x480, captured raw), CPU per frame and size:"
env PATH="$work/keep:$PATH" "$tool" record --force --dir "$show" --keys "$keys" --from 20s --to 40s "$work/x.webm" 2>/dev/null
frames=$(( $(stat -c %s "$work/raw.rgb") / (640 * 480 * 3) ))
encode() {
  local label=$1
  shift
  /usr/bin/time -o "$work/time" -f "%e %U %S" ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -video_size 640x480 \
    -framerate 125875/1796 -i "$work/raw.rgb" "$@" "$work/enc.mkv"
  read -r wall user sys <"$work/time"
  awk -v l="$label" -v w="$wall" -v c="$(awk -v u="$user" -v s="$sys" 'BEGIN{print u+s}')" -v n="$frames" \
    -v b="$(stat -c %s "$work/enc.mkv")" \
    'BEGIN { printf "  %-40s %5.2f ms CPU/frame  %6.0f frames/s  %7.1f KB/frame\n", l, 1000 * c / n, n / w, b / n / 1000 }'
}
encode "x264rgb lossless ultrafast (the .mkv's)" -c:v libx264rgb -preset ultrafast -qp 0
encode "x264rgb lossless superfast" -c:v libx264rgb -preset superfast -qp 0
encode "x264rgb lossless veryfast" -c:v libx264rgb -preset veryfast -qp 0
encode "x264rgb lossless medium" -c:v libx264rgb -preset medium -qp 0
encode "FFV1 level 3, 4 slices" -c:v ffv1 -level 3 -slices 4 -pix_fmt bgr0
encode "Ut Video (planar RGB)" -c:v utvideo -pix_fmt gbrp
encode "x264 4:2:0 CRF 4 veryfast (.mp4's)" -c:v libx264 -preset veryfast -crf 4 -pix_fmt yuv420p

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
