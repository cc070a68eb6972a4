#!/usr/bin/env bash
# Capture benchmark (not a test): installs the system into the Wine prefix as the demo does, then
# captures with the sample host at 640x480 YUY2, 1280x720 MJPG and the largest MJPEG format,
# directly from the simulated camera ("Varo Sim Camera", broker stopped) and through the virtual
# camera ("Varo 3MP Camera", broker running), and prints frames, drops and CPU per frame with the
# virtual/direct ratio. Each repetition runs every direct capture and then every virtual one, so the
# two sides of a ratio run close together; the medians over the repetitions are the result. The
# virtual runs also print the filter's per-stage wall time of one frame (QEL_CAPTURE_STAGES).
#   tools/build.sh win64 && tools/winenv.sh bench/capture_bench.sh
#   bench/capture_bench.sh           (outside winenv: builds win64 and enters winenv itself)
# QEL_BUILD chooses the build folder; QEL_BENCH_SECONDS the time per capture (default 60);
# QEL_BENCH_REPEATS the repetitions (default 3).
# Targets: no dropped frames, virtual/direct CPU per delivered frame at most 1.15 (the median of the
# repetitions' ratios).
# Exit code: 0 when every capture ran and every target was met, 2 when a target was missed,
# 1 when a capture failed.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export QEL_BUILD=${QEL_BUILD:-$repo/build}

if [ -z "${QEL_WINENV_PREFIX:-}" ]; then
  "$repo/tools/build.sh" win64
  exec "$repo/tools/winenv.sh" "$repo/bench/capture_bench.sh"
fi

. "$repo/tools/prefix_install.sh"
seconds=${QEL_BENCH_SECONDS:-60}
repeats=${QEL_BENCH_REPEATS:-3}
fps_wanted=30
virtual_camera="Varo 3MP Camera"
max_ratio=1.15
logs=$QEL_BUILD/capture_bench
mkdir -p "$logs"
rm -f "$logs"/*.txt

host() { "$QEL_WINE" "$qel_bin/simhost.exe" "$@" 2>&1 | tr -d '\r'; }
value() { sed -n "s/^$2=//p" "$1" | tail -n 1; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "== Installing into the prefix: $qel_install"
qel_install_system
qel_plug_sim_camera
# A broker left running by an earlier, interrupted run would hide the camera.
qel_stop_broker
if ! qel_list | grep -q "$qel_sim_camera"; then
  echo "capture_bench: \"$qel_sim_camera\" is not listed with the broker stopped" >&2
  exit 1
fi

# An MJPEG format of the camera ("WxH", or "largest") and a rate it allows: 30 fps where it can,
# else its fastest (the camera's frame interval grows with the frame size).
host formats "$qel_sim_camera" > "$logs/formats_direct.txt"
mjpg_format() {
  awk -F= -v want="$1" -v fps="$fps_wanted" '
    /^format[0-9]+\.subtype=MJPG$/ { split($1, k, "."); m[k[1]] = 1 }
    /^format[0-9]+\.(width|height|min_interval)=/ { split($1, k, "."); v[k[1], k[2]] = $2 }
    END {
      for (f in m) {
        s = v[f, "width"] "x" v[f, "height"]; a = v[f, "width"] * v[f, "height"]
        if ((want == "largest" && a > best) || s == want) { best = a; size = s; iv = v[f, "min_interval"] }
      }
      if (best) {
        max = 1e7 / iv; r = fps <= max ? fps : max
        printf "%s MJPG|%g\n", size, int(r * 1000) / 1000
      }
    }' "$logs/formats_direct.txt"
}
formats=("640x480 YUY2|$fps_wanted")
for want in 1280x720 largest; do
  f=$(mjpg_format $want)
  if [ -z "$f" ]; then
    echo "capture_bench: the camera lists no MJPEG format $want" >&2
    exit 1
  fi
  [ "$f" = "${formats[-1]}" ] || formats+=("$f")
done

# capture <path> <device> <format> <fps> <repetition>: one run, its report kept under $logs.
failed=0
capture() {
  local path=$1 device=$2 format=$3 fps=$4 rep=$5 log
  log="$logs/${path}_${format// /_}_$rep.txt"
  echo "-- $path #$rep: $device, $format at $fps fps for $seconds s (load $(load))"
  if [ "$path" = virtual ]; then export QEL_CAPTURE_STAGES="$(winepath -w "$logs/stages_${format// /_}_$rep.txt" 2>/dev/null)"; fi
  timeout $((${seconds%.*} + 120)) "$QEL_WINE" "$qel_bin/simhost.exe" capture "$device" \
    --format "$format" --fps "$fps" --seconds "$seconds" 2>&1 | tr -d '\r' > "$log" || true
  unset QEL_CAPTURE_STAGES
  if [ "$(value "$log" result)" != ok ]; then
    echo "capture_bench: capture failed: $(value "$log" error)" >&2
    failed=1
  fi
}

load_start=$(load)
for rep in $(seq "$repeats"); do
  echo "== Repetition $rep of $repeats, direct: \"$qel_sim_camera\" (broker stopped)"
  for f in "${formats[@]}"; do capture direct "$qel_sim_camera" "${f%|*}" "${f#*|}" "$rep"; done
  echo "== Repetition $rep of $repeats, virtual: \"$virtual_camera\" (broker running)"
  qel_start_broker
  if qel_list | grep -q "$qel_sim_camera"; then
    echo "capture_bench: the broker did not hide \"$qel_sim_camera\"" >&2
  fi
  for f in "${formats[@]}"; do capture virtual "$virtual_camera" "${f%|*}" "${f#*|}" "$rep"; done
  qel_stop_broker
done
load_end=$(load)

# The table.
echo
echo "== Capture benchmark: $seconds s per run, $repeats repetitions (reports under $logs)"
echo "machine: $(nproc) cores; load average at the start $load_start, at the end $load_end"
printf '%-8s %-15s %3s %6s %7s %8s %6s %8s %8s %7s %10s\n' path format rep fps frames dropped gaps \
  repeats read cpu_s "cpu_ms/fr"
missed=0
for f in "${formats[@]}"; do
  format=${f%|*} fps=${f#*|}
  for rep in $(seq "$repeats"); do
    for path in direct virtual; do
      log="$logs/${path}_${format// /_}_$rep.txt"
      frames=$(value "$log" frames) dropped=$(value "$log" dropped) gaps=$(value "$log" counter_gaps)
      printf '%-8s %-15s %3s %6s %7s %8s %6s %8s %8s %7s %10s\n' "$path" "$format" "$rep" "$fps" \
        "${frames:--}" "${dropped:--}" "${gaps:--}" "$(value "$log" counter_repeats)" \
        "$(value "$log" counter_read)" "$(value "$log" cpu_seconds)" "$(value "$log" cpu_ms_per_frame)"
      if [ "${dropped:-x}" != 0 ] || [ "${gaps:-x}" != 0 ]; then missed=1; fi
    done
  done
done
echo
echo "Medians of $repeats repetitions; the ratio is the median of each repetition's virtual/direct."
printf '%-15s %12s %12s %8s   %s\n' format direct_ms virtual_ms ratio "target (<= $max_ratio)"
for f in "${formats[@]}"; do
  format=${f%|*}
  ratios="" ds="" vs=""
  for rep in $(seq "$repeats"); do
    d=$(value "$logs/direct_${format// /_}_$rep.txt" cpu_ms_per_frame)
    v=$(value "$logs/virtual_${format// /_}_$rep.txt" cpu_ms_per_frame)
    ds+="${d:-0}"$'\n' vs+="${v:-0}"$'\n'
    ratios+=$(awk -v d="${d:-0}" -v v="${v:-0}" 'BEGIN { print (d > 0 && v > 0) ? v / d : -1 }')$'\n'
  done
  d=$(printf '%s' "$ds" | median) v=$(printf '%s' "$vs" | median) r=$(printf '%s' "$ratios" | median)
  verdict=$(awk -v r="${r:--1}" -v m=$max_ratio 'BEGIN {
    if (r <= 0) print "n/a -"; else printf "%.3f %s\n", r, (r <= m ? "met" : "MISSED") }')
  printf '%-15s %12.3f %12.3f %8s   %s\n' "$format" "$d" "$v" "${verdict% *}" "${verdict#* }"
  [ "${verdict#* }" = met ] || missed=1
done

# The filter's breakdown of one frame through the virtual camera: wall time per stage, medians of
# the repetitions' averages.
echo
echo "Virtual camera, wall time per frame and stage (us, median of the repetitions):"
stages="publish_signal consumer_wake take_check copy stamp producer_wake downstream"
printf '%-15s' stage; for f in "${formats[@]}"; do printf ' %15s' "${f%|*}"; done; echo
for st in $stages; do
  printf '%-15s' "$st"
  for f in "${formats[@]}"; do
    format=${f%|*}
    m=$(cat "$logs"/stages_"${format// /_}"_*.txt 2>/dev/null | sed -n "s/^stage\.$st=\([0-9.]*\) us.*/\1/p" | median)
    printf ' %15s' "${m:--}"
  done
  echo
done
echo "target: dropped 0 (dropped= and counter gaps) on every run; $([ $missed = 0 ] && echo 'all targets met' || echo 'a target was MISSED')"

[ $failed = 0 ] || exit 1
[ $missed = 0 ] || exit 2
exit 0
