#!/usr/bin/env bash
# Runs one command inside this project's private Wine environment: a win64 prefix under the build
# folder (never ~/.wine), an Xvfb display and a persistent wineserver. Stops what it started.
#   tools/winenv.sh <command> [args...]        e.g. tools/winenv.sh wine64 build/win64/bin/x.exe
# QEL_BUILD chooses the build folder (default: <repo>/build), QEL_WINEPREFIX the prefix (default:
# <build>/wineprefix), so that test groups can run side by side. Nested calls reuse the running one.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QEL_BUILD:-$repo/build}
mkdir -p "$build"
build=$(cd "$build" && pwd)
prefix=${QEL_WINEPREFIX:-$build/wineprefix}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)

export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export QEL_WINE=/usr/lib/wine/wine64
export PATH=$repo/tools:$PATH

if [ "${QEL_WINENV_PREFIX:-}" = "$prefix" ]; then
  exec "$@"
fi

xvfb_pid=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" >/dev/null 2>&1 || true
}
trap cleanup EXIT

# A free display: no lock file and no socket.
for n in $(seq 91 250); do
  if [ ! -e /tmp/.X$n-lock ] && [ ! -e /tmp/.X11-unix/X$n ]; then
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
      [ -e /tmp/.X11-unix/X$n ] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.05
    done
    if [ -e /tmp/.X11-unix/X$n ]; then
      export DISPLAY=:$n
      break
    fi
    xvfb_pid=""
  fi
done
[ -n "${DISPLAY:-}" ] || { echo "winenv: no free X display" >&2; exit 1; }

if [ ! -f "$prefix/.qel-booted" ]; then
  "$QEL_WINE" wineboot -i >/dev/null 2>&1 </dev/null
  wineserver -w
  touch "$prefix/.qel-booted"
fi
# The server keeps its stdout open, so it must not hold ours.
wineserver -p >/dev/null 2>&1 </dev/null
# The prefix's services (services.exe, winedevice.exe, ...) start with the first program and live on
# with the server; start them here, detached from our output, so that no later program's output
# pipe (ctest's, for one) is held open by them.
"$QEL_WINE" cmd.exe /c exit >/dev/null 2>&1 </dev/null || true

export QEL_WINENV_PREFIX=$prefix
set +e
"$@"
rc=$?
set -e
exit $rc
