#!/usr/bin/env bash
# Records an AVI with the sample host through Wine's AVI Mux, from the simulated camera directly or
# through the virtual camera under the broker, and checks the file with ffprobe and ffmpeg: the
# frame count the capture pin reported, the stream's codec and size, and a decode without errors.
#   avi_record_test.sh <bin folder> sim|virtual "<W>x<H> <FOURCC>" <codec name>
# Runs inside tools/winenv.sh (ctest there), which gives QEL_WINE and the prefix.
set -euo pipefail
bin=$1 mode=$2 format=$3 codec=$4
wine=${QEL_WINE:?run this under tools/winenv.sh}
seconds=2
camera_clsid="{8EA7C936-EC8B-488B-A911-04916034713E}"
work=$(mktemp -d)
broker=""

fail() { echo "FAIL: $*" >&2; exit 1; }
win() { "$wine" "$@" 2>/dev/null | tr -d '\r'; }
winpath() { win winepath -w "$1"; }

cleanup() {
  set +e
  if [ -n "$broker" ]; then
    "$wine" taskkill /im QELRegistryTool.exe >/dev/null 2>&1
    for _ in $(seq 150); do kill -0 "$broker" 2>/dev/null || break; sleep 0.2; done
  fi
  [ "$mode" = virtual ] && "$wine" regsvr32 /u /s "$bin/tandro.ax" >/dev/null 2>&1
  "$wine" "$bin/simdevice.exe" unplug >/dev/null 2>&1
  "$wine" regsvr32 /u /s "$bin/simdevenum.dll" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

"$wine" regsvr32 /s "$bin/simcamera.dll" || fail "simcamera.dll does not register"
"$wine" regsvr32 /s "$bin/simdevenum.dll" || fail "the device list stand-in does not register"
plugged=$("$wine" "$bin/simdevice.exe" plug --vid 1234 --pid 5678 --name "Varo Sim Camera" \
  --clsid "$camera_clsid" 2>&1) || fail "cannot plug the simulated camera: $plugged"

device="Varo Sim Camera"
if [ "$mode" = virtual ]; then
  device="Varo 3MP Camera"
  "$wine" regsvr32 /s "$bin/tandro.ax" || fail "tandro.ax does not register"
  cp "$bin/QELRegistryTool.exe" "$work/"
  printf '[QELRegistryTool]\r\nVID=1234\r\nPID=5678\r\n' > "$work/QELRegistryTool.ini"
  "$wine" "$work/QELRegistryTool.exe" >/dev/null 2>&1 &
  broker=$!
  hidden=""
  for _ in $(seq 150); do
    if ! win "$bin/simhost.exe" list | grep -q "=Varo Sim Camera$"; then hidden=1; break; fi
    sleep 0.2
  done
  [ -n "$hidden" ] || fail "the broker did not hide the simulated camera"
fi

avi=$work/capture.avi
report=$(win "$bin/simhost.exe" capture "$device" --format "$format" --seconds "$seconds" \
  --avi "$(winpath "$avi")") || fail "simhost capture failed: $report"
field() { sed -n "s/^$1=//p" <<<"$report" | head -1; }
[ "$(field result)" = ok ] || fail "capture did not succeed: $report"
# Every capture frame also reaches the preview stream, where the host counts them.
expected=$(field frames)
[[ "$expected" =~ ^[0-9]+$ ]] && [ "$expected" -gt 0 ] || fail "the host counted no frames: $report"

[ -s "$avi" ] || fail "no AVI written"
probe=$(ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=codec_name,width,height,nb_frames,nb_read_frames -of default=nw=1 "$avi") ||
  fail "ffprobe cannot read the file"
pfield() { sed -n "s/^$1=//p" <<<"$probe" | head -1; }
read -r want_w want_h <<<"$(sed 's/x/ /; s/ [A-Z0-9]*$//' <<<"$format")"
[ "$(pfield codec_name)" = "$codec" ] || fail "codec $(pfield codec_name), expected $codec"
[ "$(pfield width)" = "$want_w" ] && [ "$(pfield height)" = "$want_h" ] ||
  fail "size $(pfield width)x$(pfield height), expected ${want_w}x$want_h"
# One frame either way: the frame in flight when the source stops may reach the file and not the
# preview count, and Wine's AVI Mux may keep back the last frame it holds.
read_frames=$(pfield nb_read_frames)
[ "$read_frames" -le $((expected + 1)) ] && [ "$read_frames" -ge $((expected - 1)) ] ||
  fail "$read_frames frames in the file, the camera delivered $expected"
# Wine's AVI Mux counts in the header every frame it was handed, also those still queued at the
# stop that never reach the index (more of them on a loaded machine); the frames in the file are
# checked against the camera above, so the header must only never count fewer.
header_frames=$(pfield nb_frames)
[ "$header_frames" -ge "$read_frames" ] ||
  fail "the header counts $header_frames frames, the file holds $read_frames"

errors=$(ffmpeg -nostdin -v error -xerror -i "$avi" -f null - 2>&1) || fail "ffmpeg failed: $errors"
[ -z "$errors" ] || fail "ffmpeg reported: $errors"
echo "ok: $mode $format, $read_frames of $expected frames, $codec ${want_w}x$want_h"
