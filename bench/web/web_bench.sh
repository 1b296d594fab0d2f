#!/usr/bin/env bash
# usage: needs `bash scripts/setup.sh --test --web` (chromium, node, nasm) and `PUPPETEER_SKIP_DOWNLOAD=1 npm ci` in bench/web
#   bash bench/web/web_bench.sh [--kelvra DIR|http://127.0.0.1:PORT/PAGE] [OPTIONS]
#
# The web page's numbers in Debian's headless chromium, side by side with
# js-dos (from npm, every file served from this machine) running fade.com,
# built here from bench/dos/fade.asm: the browser's CPU while fading, the
# page's memory, its download and the time from its load event to its first
# screen. Without --kelvra, js-dos alone.
#
#   --kelvra DIR|URL       kelvra's page: its built folder (served here) or an
#                          address on 127.0.0.1 where it is served already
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
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nasm -f bin -o "$work/fade.com" "$here/../dos/fade.asm"
node "$here/web_bench.mjs" --fade-com "$work/fade.com" "$@"
