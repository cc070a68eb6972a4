#!/usr/bin/env bash
# The AVI chain that the capture graph builder stand-in builds (Wine's AVI Mux into the stand-in's
# file writer) from the simulated camera, checked on the Linux side with ffprobe and ffmpeg.
#   capture_chain_test.sh <bin folder> "<W> <H> <FOURCC>" <codec name> <held|paused>
# held: the camera's capture pin has stream control, the stream is held back while the graph runs
# and then released; paused: the pin has none, so the graph is paused and then run.
# Runs inside tools/winenv.sh (ctest there), which gives QEL_WINE and the prefix.
set -euo pipefail
bin=$1 format=$2 codec=$3 path=$4
wine=${QEL_WINE:?run this under tools/winenv.sh}
seconds=3
camera_clsid="{8EA7C936-EC8B-488B-A911-04916034713E}"
work=$(mktemp -d)

fail() { echo "FAIL: $*" >&2; exit 1; }
win() { "$wine" "$@" 2>/dev/null | tr -d '\r'; }
winpath() { win winepath -w "$1"; }

cleanup() {
  set +e
  "$wine" "$bin/simcamctl.exe" fault streamcontrol off >/dev/null 2>&1
  "$wine" regsvr32 /u /s "$bin/simcapgraph.dll" >/dev/null 2>&1
  "$wine" "$bin/simdevice.exe" unplug >/dev/null 2>&1
  "$wine" regsvr32 /u /s "$bin/simdevenum.dll" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

"$wine" regsvr32 /s "$bin/simcamera.dll" || fail "simcamera.dll does not register"
"$wine" regsvr32 /s "$bin/simdevenum.dll" || fail "the device list stand-in does not register"
"$wine" regsvr32 /s "$bin/simcapgraph.dll" || fail "the capture graph builder stand-in does not register"
"$wine" "$bin/simdevice.exe" plug --vid 1234 --pid 5678 --name "Varo Sim Camera" \
  --clsid "$camera_clsid" >/dev/null || fail "cannot plug the simulated camera"
# Set either way: a state left in the prefix by an earlier run decides nothing here.
case "$path" in
  held) "$wine" "$bin/simcamctl.exe" fault streamcontrol off ;;
  paused) "$wine" "$bin/simcamctl.exe" fault streamcontrol on ;;
  *) fail "unknown path $path" ;;
esac || fail "simcamctl cannot set the capture pin's stream control"

avi=$work/capture.avi
read -r want_w want_h fourcc <<<"$format"
# The stand-in keeps its record in the prefix, so groups in other prefixes never touch it.
record_file=$(win winepath -u 'C:\ProgramData\QelSim\simcapgraph.record')
rm -f "$record_file"
set +e
report=$(timeout 90 "$wine" "$bin/capture_chain_probe.exe" "Varo Sim Camera" "$(winpath "$avi")" \
  "$want_w" "$want_h" "$fourcc" "$seconds" 2>"$work/probe.err" | tr -d '\r'; exit "${PIPESTATUS[0]}")
probe_rc=$?
set -e
field() { sed -n "s/^$1=//p" <<<"$report" | head -1; }
[ $probe_rc -ne 124 ] || fail "the probe did not end within 90 s; its steps so far: $report"
[ "$(field result)" = ok ] ||
  fail "the capture graph did not run (exit $probe_rc): $report
$(head -c 4000 "$work/probe.err")"
[ "$(field sink_file)" = "$(winpath "$avi")" ] || fail "the sink names $(field sink_file)"
record=$(tr -d '\r' <"$record_file")
grep -q "^SetOutputFileName={E436EB88-524F-11CE-9F53-0020AF0BA770} " <<<"$record" ||
  fail "SetOutputFileName was not answered by the stand-in: $record"
control="ControlStream={FB6C4281-0353-11D1-905F-0000C0CC16BA} null"
if [ "$path" = held ]; then
  # Held back before Run and released after it, through the pin's own stream control.
  grep -qx "$control start=never stop=now hr=0" <<<"$record" &&
    grep -qx "$control start=now stop=never hr=0" <<<"$record" ||
    fail "the capture stream was not held back and released: $record"
  [ "$(field release)" = 0x00000000 ] || fail "the release failed: $report"
else
  # No stream control on the pin: the stand-in says so, as Windows's builder would.
  grep -qx "$control start=never stop=now hr=-2147467262" <<<"$record" ||
    fail "ControlStream recorded otherwise: $record"
  # S_FALSE: a capture source cannot cue, the pause completes as the graph runs.
  case "$(field pause)" in 0x00000000 | 0x00000001) ;; *) fail "the graph was not paused first: $report" ;; esac
fi

[ -s "$avi" ] || fail "no AVI written"
probe=$(ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=codec_name,width,height,nb_frames,nb_read_frames -of default=nw=1 "$avi") ||
  fail "ffprobe cannot read the file"
pfield() { sed -n "s/^$1=//p" <<<"$probe" | head -1; }
[ "$(pfield codec_name)" = "$codec" ] || fail "codec $(pfield codec_name), expected $codec"
[ "$(pfield width)" = "$want_w" ] && [ "$(pfield height)" = "$want_h" ] ||
  fail "size $(pfield width)x$(pfield height), expected ${want_w}x$want_h"
read_frames=$(pfield nb_read_frames)
# Near 3 s of frames at the camera's 30 frames per second; Wine's start-up takes a few, and a
# loaded machine keeps about half of them.
[ "$read_frames" -ge 30 ] && [ "$read_frames" -le 105 ] ||
  fail "$read_frames frames in the file for $seconds s"
errors=$(ffmpeg -nostdin -v error -xerror -i "$avi" -f null - 2>&1) || fail "ffmpeg failed: $errors"
[ -z "$errors" ] || fail "ffmpeg reported: $errors"
echo "ok: $format, $read_frames frames, $codec ${want_w}x$want_h"
