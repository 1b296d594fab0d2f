#!/usr/bin/env bash
# Sets everything up, builds, and runs every test (unit, end-to-end, the
# desktop window under Xvfb), then the same under the sanitizers and the
# fuzz targets for a while (scripts/test-hardening.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2
# The sanitizers, ThreadSanitizer and the fuzz targets, each in a build of its own.
bash scripts/test-hardening.sh
