#!/usr/bin/env bash
# Sets everything up (the test and benchmark packages too, and the web
# page's compiler, browser and browser driver), builds everything (the web
# page with emscripten among it), and runs every test: unit, golden runs
# (natively and in WebAssembly), end-to-end (the window under Xvfb, the web
# page in headless Chromium, the Debian package); then the same under the
# sanitizers and the fuzz targets for a while (scripts/test-hardening.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test --web
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVRA_TESTS=ON -DKELVRA_BENCH=ON -DKELVRA_WEB=ON
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2
# The sanitizers, ThreadSanitizer and the fuzz targets, each in a build of its own.
bash scripts/test-hardening.sh
