#!/usr/bin/env bash
# Installs the Debian packages that building and playing kelvra need. With
# --test, also those that its tests and benchmarks use; with --web, what the
# web page's build and its tests need (Debian's emscripten and Chromium, and
# the tests' pinned puppeteer-core from npm, which downloads no browser).
# Both may be given. Safe to run again: what is there already is skipped.
set -euo pipefail

# Building and playing.
packages=(
  build-essential cmake ninja-build pkg-config g++
  libsdl2-dev libpng-dev libjpeg-dev libimagequant-dev libsndfile1-dev libsamplerate0-dev
  libx264-dev
  console-setup-linux
)
# Tests, sanitizers, fuzzing, packaging and benchmarks.
test_packages=(
  clang-14 libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libtiff-dev
  xvfb xdotool xauth x11-utils imagemagick sox python3 python3-skimage pngquant
  dpkg-dev man-db desktop-file-utils shared-mime-info libglib2.0-bin ffmpeg
  # the authoring benchmark's photographs
  python-matplotlib-data mate-backgrounds
  # the sanitizers' and the fuzzer's reports name functions through llvm-symbolizer
  llvm-14
  dosbox nasm  # benchmark only: bench/desktop_bench.sh's side by side with DOSBox
)

# The web page: the compiler (emscripten with its clang, lld and binaryen),
# the JavaScript parser its optimiser runs on, and the browser and node that
# its tests drive.
web_packages=(
  emscripten node-acorn chromium
)

wanted=("${packages[@]}")
with_web=0
for arg in "$@"; do
  case "$arg" in
    --test) wanted+=("${test_packages[@]}") ;;
    --web) wanted+=("${web_packages[@]}"); with_web=1 ;;
    *) echo "setup.sh: unknown option $arg (--test, --web)" >&2; exit 2 ;;
  esac
done

# Any node from 18 on runs the tests; Debian's is taken only where there is none.
if [ "$with_web" = 1 ] && ! command -v node > /dev/null; then wanted+=(nodejs npm); fi

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The web tests' browser driver, exactly as the lockfile pins it, without a
# browser of its own: they drive Debian's Chromium.
if [ "$with_web" = 1 ]; then
  cd "$(dirname "$0")/../tests/web"
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi
