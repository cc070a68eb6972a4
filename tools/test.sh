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
# Groups of test folders run side by side, each in a Wine prefix (and on a display) of its own;
# inside a group the tests run one at a time, as they share the prefix's registry and objects.
own='filter|filterpages|broker|utility|capture|convert'
groups=(filter:"-L ^(filter|filterpages|broker)$" utility:"-L ^(utility|capture|convert)$"
        rest:"-LE ^($own)$")
pids=()
for g in "${groups[@]}"; do
  name=${g%%:*}
  # shellcheck disable=SC2086
  QEL_WINEPREFIX=$build/wineprefix-$name "$repo/tools/winenv.sh" \
    ctest --test-dir "$build/win64" --output-on-failure ${g#*:} >"$build/ctest-$name.log" 2>&1 &
  pids+=($!)
done
for i in "${!groups[@]}"; do
  name=${groups[$i]%%:*}
  wait "${pids[$i]}" || status=1
  echo "-- group $name"
  cat "$build/ctest-$name.log"
done
if [ -x "$repo/tools/fuzz.sh" ]; then
  echo "== fuzzing"
  "$repo/tools/fuzz.sh" || status=1
fi
[ $status -eq 0 ] && echo "all tests passed" || echo "TESTS FAILED"
exit $status
