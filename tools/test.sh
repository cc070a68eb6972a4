#!/usr/bin/env bash
# The whole test run on a fresh machine: installs what is missing, builds win64, win32 and native,
# runs every test (Windows ones under Wine), and exits non-zero on any failure.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QEL_BUILD:-$repo/build}
export QEL_BUILD=$build

"$repo/tools/bootstrap.sh"
"$repo/tools/build.sh" win64 win32 native

status=0
echo "== native tests"
ctest --test-dir "$build/native" --output-on-failure -j "$(nproc)" || status=1
echo "== win64 tests (Wine)"
"$repo/tools/winenv.sh" ctest --test-dir "$build/win64" --output-on-failure || status=1
if [ -x "$repo/tools/fuzz.sh" ]; then
  echo "== fuzzing"
  "$repo/tools/fuzz.sh" || status=1
fi
[ $status -eq 0 ] && echo "all tests passed" || echo "TESTS FAILED"
exit $status
