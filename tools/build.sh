#!/usr/bin/env bash
# Configures and builds the three configurations: win64, win32 and native.
#   tools/build.sh [win64|win32|native ...]   (default: all three)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QEL_BUILD:-$repo/build}
jobs=${QEL_JOBS:-$(nproc)}
configs=("$@")
# A compiler cache, when the machine has one, lets several checkouts share their object files.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$repo")} CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
[ ${#configs[@]} -eq 0 ] && configs=(win64 win32 native)

for c in "${configs[@]}"; do
  case "$c" in
    win64|win32) tc=(-DCMAKE_TOOLCHAIN_FILE="$repo/cmake/$c.cmake") ;;
    native) tc=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
    *) echo "build: unknown configuration $c" >&2; exit 2 ;;
  esac
  # Configured every time: new folders join the build only through a configure run.
  if [ -f "$build/$c/CMakeCache.txt" ]; then
    cmake "$build/$c" "${launcher[@]}" >/dev/null
  else
    cmake -S "$repo" -B "$build/$c" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tc[@]}" \
      "${launcher[@]}" >/dev/null
  fi
  cmake --build "$build/$c" -j "$jobs"
done
