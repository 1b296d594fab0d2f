#!/usr/bin/env bash
# Installs every Debian package kelvra needs to build, test, play and benchmark.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config g++ clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libpng-dev libjpeg-dev libimagequant-dev libsndfile1-dev libsamplerate0-dev libtiff-dev
  console-setup-linux
  xvfb xdotool xauth x11-utils imagemagick sox python3 python3-skimage pngquant
  dosbox nasm  # benchmark only: bench/desktop_bench.sh's side by side with DOSBox
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
