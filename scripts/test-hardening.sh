#!/usr/bin/env bash
# The proof that kelvra holds up, run by scripts/test.sh after the ordinary
# tests:
#   asan  the whole test suite under AddressSanitizer and
#         UndefinedBehaviorSanitizer, no recovery: the first report fails it;
#   tsan  the threaded and the desktop's tests under ThreadSanitizer, with
#         tests/sanitizers/tsan.supp for third-party reports only;
#   fuzz  every fuzz target (clang's libFuzzer) for KELVRA_FUZZ_SECONDS
#         (default 20) from its seed corpus in fuzz/corpus.
# Each has a build folder of its own (build-asan, build-tsan, build-fuzz),
# reused by the next run. Prints how long each step took.
#
# usage: bash scripts/test-hardening.sh [asan] [tsan] [fuzz]   (all three by default)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(asan tsan fuzz)
fuzz_seconds=${KELVRA_FUZZ_SECONDS:-20}
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"

# The recordings' tests but the signals' (ASignal..., ASecondSignal...): each
# runs a show through ffmpeg, minutes under a sanitizer, and those two take
# every path of ours (both pipes, their writer threads, the encoders' threads,
# the mix, all stopped early by a signal or killed by a second; 2.5 minutes
# under TSan).
recordings_but_one='RecordCommand\.(TheSameRun|TheSoundIsAsLoud|TenSecondsIn|AScriptThatNever|AGifHolds|AFolderNeedsNo|AFullDisk|FailuresSayWhy)'

# Optimised as the ordinary build, with line tables only (what a report
# needs), which builds faster; without the benchmarks, and without the web
# page (WebAssembly has no sanitizers here; its tests say they were skipped,
# and its host's logic runs natively in kelvra_tests).
configure() {  # DIR CMAKE-ARGS...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DKELVRA_BENCH=OFF -DKELVRA_WEB=OFF "$@" >/dev/null
}

step_asan() {
  configure build-asan -DKELVRA_TESTS=ON -DKELVRA_SANITIZE=ON
  cmake --build build-asan -j2
  export UBSAN_OPTIONS=print_stacktrace=1
  # The day-long soak and all but one recording are the ordinary build's to
  # run in full: the two-hour soak and one recording take the same paths.
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j2 -LE 'e2e|web' \
    -E "$recordings_but_one|a_day_on_the_sound_card_path"
  # The window's program is checked for memory errors but not for leaks:
  # D-Bus and Mesa keep allocations to the end that only they could free.
  # Its every path (the window, signals, pipes; the sound's threads) is in
  # the window and hostile tests, and the end it holds for a show that could
  # not play (its program thread joined early, a signal waking the window)
  # in the ends test; the others repeat those paths and the ordinary build
  # runs them. A second try: the window tests wait on a slowed program with
  # wall-clock timeouts.
  ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -R 'e2e_desktop_(window|hostile|ends)' \
    --repeat until-pass:2
}

step_tsan() {
  configure build-tsan -DKELVRA_TESTS=ON -DKELVRA_TSAN=ON
  cmake --build build-tsan -j2
  export TSAN_OPTIONS="suppressions=$root/tests/sanitizers/tsan.supp halt_on_error=1 second_deadlock_stack=1"
  # The long picture-fitting runs are left to the other builds; their
  # threads are tried by TheResultDoesNotDependOnTheThreads.
  ctest --test-dir build-tsan --output-on-failure -j2 -LE 'e2e|web' \
    -E "PictureFit\.(FitsEvery|ABudget|Smoothing)|PaletteRefit|$recordings_but_one"
  # The window's sound is checked against real time, which a program slowed
  # this much cannot keep; the window's threads, the sound's among them, all
  # run in the window and hostile tests, and those of a held end in the
  # ends test.
  ctest --test-dir build-tsan --output-on-failure -R 'e2e_desktop_(window|hostile|ends)' --repeat until-pass:2
}

# One of libFuzzer's final figures from a log.
fuzz_stat() { grep -E "^stat::$2:" "$1" | grep -oE '[0-9]+$' || echo "?"; }

step_fuzz() {
  CC=clang-14 CXX=clang++-14 configure build-fuzz -DKELVRA_FUZZ=ON
  cmake --build build-fuzz -j2 --target fuzz_all
  local artifacts="$root/build-fuzz/artifacts" failed=0
  mkdir -p "$artifacts"
  for target in build-fuzz/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    local name work log
    name=$(basename "$target")
    work=$(mktemp -d)
    log="$artifacts/$name.log"
    # New inputs go to a scratch corpus; the seeds in the tree are only read.
    if ! "$target" -max_total_time="$fuzz_seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name-" "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
      echo "FAIL: $name found a fault; the input is in $artifacts, the report in $log"
      grep -E "ERROR|SUMMARY|runtime error" "$log" | head -5
      failed=1
    fi
    echo "$name: $(fuzz_stat "$log" number_of_executed_units) runs, $(fuzz_stat "$log" new_units_added) new" \
      "inputs, coverage $(grep -oE 'cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$') edges," \
      "peak $(fuzz_stat "$log" peak_rss_mb) MB"
    rm -rf "$work"
  done
  return $failed
}

for step in "${steps[@]}"; do
  start=$(date +%s)
  "step_$step"
  echo "--- $step: $(($(date +%s) - start)) s"
done
