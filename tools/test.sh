#!/usr/bin/env bash
# The whole test run on a fresh machine: installs what is missing, builds win64, win32 and native,
# runs every test (Windows ones under Wine), and exits non-zero on any failure.
#
# The Windows tests start as soon as win64 is built: they run in groups side by side, each in a
# Wine prefix (and on a display) of its own, while the win32 and native builds, the native tests
# and the fuzzers run beside them (the Windows tests mostly wait on frames and windows, so the
# compiler takes the cores they leave). Inside a group the tests run one at a time, as they share
# the prefix's registry and named objects.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QEL_BUILD:-$repo/build}
export QEL_BUILD=$build
cores=$(nproc)

"$repo/tools/bootstrap.sh"
"$repo/tools/build.sh" win64

# Each group is a set of test labels (a test's label is its folder under tests/). The export-table
# checks read the win32 build too and need no Wine: they run once every build is done.
filter='filter(/(module|device|capture|camera|vga))?'
utility='utility(/convert)?|broker|filter/pages'
capture='utility/capture'
# The filter's end-to-end tests alone take as long as the utility library's capture tests, so those
# are a group of their own, and the broker and the filter's page tests run with the rest of the
# utility library's.
groups=(filter:"-L ^($filter)$" capture:"-L ^($capture)$" utility:"-L ^($utility)$"
  rest:"-LE ^($filter|$capture|$utility|exports)$")
pids=()
for g in "${groups[@]}"; do
  name=${g%%:*}
  # shellcheck disable=SC2086
  QEL_WINEPREFIX=$build/wineprefix-$name "$repo/tools/winenv.sh" \
    ctest --test-dir "$build/win64" --output-on-failure ${g#*:} >"$build/ctest-$name.log" 2>&1 &
  pids+=($!)
done

# The rest, one step after the other.
(
  set -e
  "$repo/tools/build.sh" win32 native
  echo "== native tests"
  ctest --test-dir "$build/native" --output-on-failure -j "$cores"
  if [ -x "$repo/tools/fuzz.sh" ]; then
    echo "== fuzzing"
    "$repo/tools/fuzz.sh"
  fi
) >"$build/native.log" 2>&1 &
native_pid=$!

status=0
for i in "${!groups[@]}"; do
  name=${groups[$i]%%:*}
  rc=0
  wait "${pids[$i]}" || rc=$?
  echo "== win64 tests (Wine), group $name"
  cat "$build/ctest-$name.log"
  [ $rc -eq 0 ] || { status=1; echo "group $name ended with status $rc"; }
done
wait "$native_pid" || status=1
echo "== win32 and native builds, native tests, fuzzing"
cat "$build/native.log"
echo "== export tables (win64 and win32)"
ctest --test-dir "$build/win64" --output-on-failure -L '^exports$' || status=1

[ $status -eq 0 ] && echo "all tests passed" || echo "TESTS FAILED"
exit $status
