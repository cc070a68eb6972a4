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

# Xvfb picks a free display itself (the first whose socket it can bind) and writes its number to
# the file once it serves it, so two runs started together never share a display, and the number
# read is the one our own server holds.
xvfb_fd=$(mktemp "${TMPDIR:-/tmp}/qel-xvfb.XXXXXX")
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$xvfb_fd" >/dev/null 2>&1 &
xvfb_pid=$!
n=""
for _ in $(seq 400); do
  # The number is whole once its line ends.
  [ "$(wc -l <"$xvfb_fd")" -ge 1 ] && { n=$(tr -dc 0-9 <"$xvfb_fd"); break; }
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
rm -f "$xvfb_fd"
if [ -n "$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
  export DISPLAY=:$n
else
  echo "winenv: Xvfb did not start a display of its own (display '${n}')" >&2
  kill "$xvfb_pid" >/dev/null 2>&1 || true
  xvfb_pid=""
  unset DISPLAY
fi
[ -n "${DISPLAY:-}" ] || { echo "winenv: no free X display" >&2; exit 1; }

# A new prefix is made by wineboot. Its output is kept in the prefix and shown when it fails, so a
# run that cannot start says why instead of ending without a word.
boot_log=$prefix/.qel-boot.log
boot_prefix() {
  "$QEL_WINE" wineboot -i >"$boot_log" 2>&1 </dev/null && wineserver -w >>"$boot_log" 2>&1
}
if [ ! -f "$prefix/.qel-booted" ]; then
  if ! boot_prefix; then
    echo "winenv: wineboot could not make the prefix $prefix; its output:" >&2
    sed 's/^/  /' "$boot_log" >&2
    # Seen once on a machine at a load of 28: a half-made prefix is made afresh, once. Nothing of
    # ours has run in it yet, so no test's outcome depends on this.
    echo "winenv: making the prefix afresh" >&2
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    rm -rf "$prefix"
    mkdir -p "$prefix"
    if ! boot_prefix; then
      echo "winenv: wineboot failed again; its output:" >&2
      sed 's/^/  /' "$boot_log" >&2
      exit 1
    fi
  fi
  touch "$prefix/.qel-booted"
fi
# The server keeps its stdout open, so it must not hold ours.
if ! wineserver -p >/dev/null 2>&1 </dev/null; then
  echo "winenv: the wineserver of $prefix did not start" >&2
  exit 1
fi
# The prefix's services (services.exe, winedevice.exe, ...) start with the first program and live on
# with the server; start them here, detached from our output, so that no later program's output
# pipe (ctest's, for one) is held open by them.
"$QEL_WINE" cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
# A program that crashes ends at once with its backtrace on stderr, instead of waiting behind
# Wine's crash dialog, which nobody closes on this display, until a test's time-out.
if [ ! -f "$prefix/.qel-no-crash-dialog" ]; then
  "$QEL_WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    >/dev/null 2>&1 </dev/null && touch "$prefix/.qel-no-crash-dialog"
fi

export QEL_WINENV_PREFIX=$prefix
set +e
"$@"
rc=$?
set -e
exit $rc
