#!/usr/bin/env bash
# Rewrites the golden runs' stored record (tests/golden/runs.txt, and beside
# it the hashes of each run's trace frame by frame, trace_frames.txt) from the
# current build, on purpose, and prints every row that changed. Review the
# diff before committing it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target kelvra_program_tests
KELVRA_UPDATE_GOLDEN=1 "$build/tests/kelvra_program_tests" --gtest_filter='Shows/GoldenRun.*' | grep '^golden:' || echo "golden: nothing changed"
git --no-pager diff --stat -- tests/golden
