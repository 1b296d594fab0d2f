#!/usr/bin/env bash
# Sets up what the web page needs, builds it, writes the demo's site and
# serves it on this machine only, printing the address to open.
#
# usage: bash scripts/play-web.sh [PORT]   (default 8000)
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8000}
bash scripts/setup.sh --web
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVRA_WEB=ON >/dev/null
cmake --build build -j2 --target kelvra-tool kelvra_web_build
site=build/web-site
./build/kelvra-tool web --force "$site" >/dev/null
echo "kelvra: the demo's page is at http://127.0.0.1:$port/ (Ctrl-C stops the server)"
exec python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port"
