#!/usr/bin/env bash
# usage: needs `bash scripts/setup.sh --test --web` (chromium, node, nasm, the photographs) and
#        `PUPPETEER_SKIP_DOWNLOAD=1 npm ci` in bench/web
#   bash bench/web/web_bench.sh [--kelvra DIR|http://127.0.0.1:PORT/PAGE] [OPTIONS]
#
# The web page's numbers in Debian's headless chromium, side by side with
# js-dos (from npm, every file served from this machine) running fade.com,
# built here from bench/dos/fade.asm: the browser's CPU while fading, the
# page's memory, its download and the time from its load event to its first
# screen. Without --kelvra, js-dos alone.
#
# A page given as a folder (build/share/kelvra/web, or a site that
# kelvra-tool web wrote) plays eight photographs that Debian packages
# install (scikit-image's, matplotlib's sample portrait, MATE's nature
# backgrounds), packed here with kelvra-tool pack-picture into the demo's
# slots: every colour of every one changes at every step of its fades.
#
#   --kelvra DIR|URL       kelvra's page: its built folder (served here) or an
#                          address on 127.0.0.1 where it is served already (it
#                          plays the show it is served with)
#   --kelvra-show DIR|page the show the folder's page plays instead of the
#                          photographs: a show folder, or "page" for the one in
#                          the folder's own show/
#   --kelvra-tool PATH     the kelvra-tool that packs the photographs (default:
#                          build/kelvra-tool of this tree)
#   --kelvra-keys SCRIPT   the key script handed to it as ?keys= (default: the
#                          D/A converter at 378h, then a space a second)
#   --kelvra-ready SIGNAL  how it says the menu is up: state=VALUE (an element's
#                          data-state) or console=REGEX (default state=menu)
#   --kelvra-settle S, --jsdos-settle S   seconds from the first screen to the
#                          stretch measured (10, 4)
#   --jsdos-args W         runs "FADE.COM W": the picture still, no timer
#   --seconds S (20)  --runs N (3)  --window WxH (960x720)  --json FILE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for tool in node nasm gzip getconf; do
  command -v "$tool" >/dev/null || { echo "web_bench: $tool is not installed (scripts/setup.sh --test --web)" >&2; exit 2; }
done
[ -x /usr/bin/chromium ] || { echo "web_bench: /usr/bin/chromium is not installed (scripts/setup.sh --web)" >&2; exit 2; }
[ -f "$here/node_modules/puppeteer-core/package.json" ] && [ -f "$here/node_modules/js-dos/package.json" ] || {
  echo "web_bench: run (cd $here && PUPPETEER_SKIP_DOWNLOAD=1 npm ci) first" >&2; exit 2; }

kelvra_tool="$here/../../build/kelvra-tool"
show=""
page_folder=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --kelvra-show) show=${2:?--kelvra-show: a show folder or page}; shift 2 ;;
    --kelvra-tool) kelvra_tool=${2:?--kelvra-tool: a path}; shift 2 ;;
    --kelvra)
      [[ "${2:?--kelvra: a folder or an address}" =~ ^https?: ]] || page_folder=$2
      args+=("$1" "$2"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nasm -f bin -o "$work/fade.com" "$here/../dos/fade.asm"

# The photographs, one for each picture slot of the show (0 to 7).
photos=(
  /usr/lib/python3/dist-packages/skimage/data/astronaut.png
  /usr/lib/python3/dist-packages/skimage/data/coffee.png
  /usr/lib/python3/dist-packages/skimage/data/chelsea.png
  /usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg
  /usr/share/backgrounds/mate/nature/Dune.jpg
  /usr/share/backgrounds/mate/nature/LadyBird.jpg
  /usr/share/backgrounds/mate/nature/Storm.jpg
  /usr/share/backgrounds/mate/nature/Garden.jpg
)
if [ -n "$page_folder" ] && [ -z "$show" ]; then
  [ -x "$kelvra_tool" ] || { echo "web_bench: no $kelvra_tool to pack the photographs (build it, or give --kelvra-tool)" >&2; exit 2; }
  for p in "${photos[@]}"; do
    [ -f "$p" ] || { echo "web_bench: no $p (scripts/setup.sh --test installs the photographs)" >&2; exit 2; }
  done
  show="$work/photographs"
  # The demo's document, samples and driver stand-in; the pictures are the photographs.
  "$kelvra_tool" make-demo "$show" >/dev/null
  pids=()
  for slot in 0 1 2 3 4 5 6 7; do
    "$kelvra_tool" pack-picture "${photos[$slot]}" "$show/kelvra.00$slot" --slot "$slot" --crop --force >/dev/null &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  "$kelvra_tool" check "$show" >/dev/null || { echo "web_bench: the photographs' show does not play:" >&2; "$kelvra_tool" check "$show" >&2; exit 2; }
fi
[ "$show" = page ] && show=""
node "$here/web_bench.mjs" --fade-com "$work/fade.com" ${show:+--kelvra-show "$show"} "${args[@]}"
