#!/usr/bin/env bash
# Sets everything up, builds, writes the built-in demo show and plays it in
# the kelvra window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2
./build/kelvra-tool make-demo build/demo-show
cd build/demo-show
exec ../kelvra
