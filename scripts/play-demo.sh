#!/usr/bin/env bash
# Sets up what building and playing need, builds the two programs, and
# plays kelvra's own demo show in the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVRA_TESTS=OFF -DKELVRA_BENCH=OFF
cmake --build build -j2 --target kelvra kelvra-tool
exec ./build/kelvra --demo
