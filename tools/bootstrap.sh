#!/usr/bin/env bash
# Installs, with apt-get, whatever this project needs that a fresh Debian 12 machine lacks.
# Quick when everything is present: it only asks dpkg.
set -euo pipefail

packages=(
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  wine64 xvfb xauth
  cmake make g++ googletest
  libjpeg62-turbo-dev libturbojpeg0-dev libyuv-dev libbenchmark-dev
  clang libclang-rt-14-dev
  ffmpeg imagemagick
  locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null
