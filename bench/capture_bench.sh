#!/usr/bin/env bash
# Capture benchmark (not a test): installs the system into the Wine prefix as the demo does, then
# captures with the sample host at 640x480 YUY2 and at the largest MJPEG format, directly from the
# simulated camera ("Varo Sim Camera", broker stopped) and through the virtual camera ("Varo 3MP
# Camera", broker running), and prints frames, drops and CPU per frame with the virtual/direct ratio.
#   tools/build.sh win64 && tools/winenv.sh bench/capture_bench.sh
#   bench/capture_bench.sh           (outside winenv: builds win64 and enters winenv itself)
# QEL_BUILD chooses the build folder; QEL_BENCH_SECONDS the time per capture (default 60).
# Targets: no dropped frames, virtual/direct CPU per delivered frame at most 1.25.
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
fps_wanted=30
virtual_camera="Varo 3MP Camera"
max_ratio=1.25
logs=$QEL_BUILD/capture_bench
mkdir -p "$logs"
rm -f "$logs"/*.txt

host() { "$QEL_WINE" "$qel_bin/simhost.exe" "$@" 2>&1 | tr -d '\r'; }
value() { sed -n "s/^$2=//p" "$1" | tail -n 1; }

echo "== Installing into the prefix: $qel_install"
qel_install_system
qel_plug_sim_camera
# A broker left running by an earlier, interrupted run would hide the camera.
qel_stop_broker
if ! qel_list | grep -q "$qel_sim_camera"; then
  echo "capture_bench: \"$qel_sim_camera\" is not listed with the broker stopped" >&2
  exit 1
fi

# The largest MJPEG format of the camera, and a rate it allows: 30 fps where it can, else its
# fastest (the camera's frame interval grows with the frame size).
host formats "$qel_sim_camera" > "$logs/formats_direct.txt"
read -r mjpg_size mjpg_interval < <(awk -F= '
  /^format[0-9]+\.subtype=MJPG$/ { split($1, k, "."); m[k[1]] = 1 }
  /^format[0-9]+\.(width|height|min_interval)=/ { split($1, k, "."); v[k[1], k[2]] = $2 }
  END {
    for (f in m) {
      a = v[f, "width"] * v[f, "height"]
      if (a > best) { best = a; size = v[f, "width"] "x" v[f, "height"]; iv = v[f, "min_interval"] }
    }
    if (best) print size, iv
  }' "$logs/formats_direct.txt")
if [ -z "${mjpg_size:-}" ]; then
  echo "capture_bench: the camera lists no MJPEG format" >&2
  exit 1
fi
mjpg_fps=$(awk -v want=$fps_wanted -v iv="$mjpg_interval" \
  'BEGIN { max = 1e7 / iv; f = want <= max ? want : max; printf "%g", int(f * 1000) / 1000 }')
formats=("640x480 YUY2|$fps_wanted" "$mjpg_size MJPG|$mjpg_fps")

# capture <path> <device> <format> <fps>: one run, its report kept under $logs.
failed=0
capture() {
  local path=$1 device=$2 format=$3 fps=$4 log
  log="$logs/${path}_${format// /_}.txt"
  echo "-- $path: $device, $format at $fps fps for $seconds s"
  timeout $((${seconds%.*} + 120)) "$QEL_WINE" "$qel_bin/simhost.exe" capture "$device" \
    --format "$format" --fps "$fps" --seconds "$seconds" 2>&1 | tr -d '\r' > "$log" || true
  if [ "$(value "$log" result)" != ok ]; then
    echo "capture_bench: capture failed: $(value "$log" error)" >&2
    failed=1
  fi
}

echo "== Direct: \"$qel_sim_camera\" (broker stopped)"
for f in "${formats[@]}"; do capture direct "$qel_sim_camera" "${f%|*}" "${f#*|}"; done

echo "== Virtual: \"$virtual_camera\" (broker running)"
qel_start_broker
if qel_list | grep -q "$qel_sim_camera"; then
  echo "capture_bench: the broker did not hide \"$qel_sim_camera\"" >&2
fi
for f in "${formats[@]}"; do capture virtual "$virtual_camera" "${f%|*}" "${f#*|}"; done
qel_stop_broker

# The table.
echo
echo "== Capture benchmark: $seconds s per run (reports under $logs)"
printf '%-8s %-15s %6s %7s %8s %6s %8s %8s %7s %10s\n' path format fps frames dropped gaps repeats \
  read cpu_s "cpu_ms/fr"
missed=0
for f in "${formats[@]}"; do
  format=${f%|*} fps=${f#*|}
  for path in direct virtual; do
    log="$logs/${path}_${format// /_}.txt"
    frames=$(value "$log" frames) dropped=$(value "$log" dropped) gaps=$(value "$log" counter_gaps)
    printf '%-8s %-15s %6s %7s %8s %6s %8s %8s %7s %10s\n' "$path" "$format" "$fps" \
      "${frames:--}" "${dropped:--}" "${gaps:--}" "$(value "$log" counter_repeats)" \
      "$(value "$log" counter_read)" "$(value "$log" cpu_seconds)" "$(value "$log" cpu_ms_per_frame)"
    if [ "${dropped:-x}" != 0 ] || [ "${gaps:-x}" != 0 ]; then missed=1; fi
  done
done
echo
printf '%-15s %12s %12s %8s   %s\n' format direct_ms virtual_ms ratio "target (<= $max_ratio)"
for f in "${formats[@]}"; do
  format=${f%|*}
  d=$(value "$logs/direct_${format// /_}.txt" cpu_ms_per_frame)
  v=$(value "$logs/virtual_${format// /_}.txt" cpu_ms_per_frame)
  verdict=$(awk -v d="${d:-0}" -v v="${v:-0}" -v m=$max_ratio 'BEGIN {
    if (d <= 0 || v <= 0) { print "n/a -"; exit }
    r = v / d; printf "%.3f %s\n", r, (r <= m ? "met" : "MISSED") }')
  printf '%-15s %12s %12s %8s   %s\n' "$format" "${d:--}" "${v:--}" "${verdict% *}" "${verdict#* }"
  [ "${verdict#* }" = met ] || missed=1
done
echo "target: dropped 0 (dropped= and counter gaps) on every run; $([ $missed = 0 ] && echo 'all targets met' || echo 'a target was MISSED')"

[ $failed = 0 ] || exit 1
[ $missed = 0 ] || exit 2
exit 0
