#!/usr/bin/env bash
# Runs each libFuzzer target of the native build for a bounded time (QEL_FUZZ_SECONDS, default 60)
# from its seed corpus in fuzz/corpus/<target>/; exits non-zero on any finding.
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QEL_BUILD:-$repo/build}/native
seconds=${QEL_FUZZ_SECONDS:-60}
targets=(jpeg_check_header_fuzz jpeg_decode_frame_fuzz)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for t in "${targets[@]}"; do
  bin="$build/bin/$t"
  if [ ! -x "$bin" ]; then
    echo "fuzz: $bin is missing (build native first)" >&2
    status=1
    continue
  fi
  # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
  mkdir -p "$work/$t" "$build/fuzz-artifacts/$t"
  echo "== fuzz $t for ${seconds}s"
  if ! "$bin" "$work/$t" "$repo/fuzz/corpus/$t" -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
      -artifact_prefix="$build/fuzz-artifacts/$t/" >"$work/$t.log" 2>&1; then
    echo "fuzz: $t found a problem; artifacts in $build/fuzz-artifacts/$t/" >&2
    tail -n 60 "$work/$t.log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/$t.log" | tail -n 2
  fi
done
exit $status
