#!/usr/bin/env bash
# The demo on a fresh machine: builds win64, installs the system into the project's Wine prefix
# (files, regsvr32, the INI with the simulated camera in the camera list), plugs the simulated 3 MP
# camera, starts the broker, shows the device list, captures a few seconds from "Varo 3MP Camera"
# with the sample host, saves one frame under out/, stops the broker and shows the list again.
#   tools/demo.sh            (QEL_BUILD chooses the build folder; QEL_DEMO_SECONDS the capture time)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export QEL_BUILD=${QEL_BUILD:-$repo/build}

if [ "${1:-}" != "--inside" ]; then
  "$repo/tools/bootstrap.sh"
  "$repo/tools/build.sh" win64
  mkdir -p "$repo/out"
  exec "$repo/tools/winenv.sh" "$repo/tools/demo.sh" --inside
fi

bin=$QEL_BUILD/win64/bin
mkdir -p "$repo/out"
wine=$QEL_WINE
seconds=${QEL_DEMO_SECONDS:-4}
install="$WINEPREFIX/drive_c/Program Files/Varo"
camera_clsid="{8EA7C936-EC8B-488B-A911-04916034713E}"
step() { printf '\n== %s\n' "$*"; }
list() { "$wine" "$bin/simhost.exe" list 2>&1 | tr -d '\r'; }

step "Installing into the prefix: $install"
mkdir -p "$install"
cp "$bin/tandro.ax" "$bin/QELRegistryTool.exe" "$install/"
printf '[QELRegistryTool]\r\nVID=1234\r\nPID=5678\r\n' > "$install/QELRegistryTool.ini"
# The simulated world: the physical camera's driver and the device list stand-in.
"$wine" regsvr32 /s "$bin/simcamera.dll"
"$wine" regsvr32 /s "$bin/simdevenum.dll"
"$wine" regsvr32 /s "$install/tandro.ax"
echo "tandro.ax registered"

step "Plugging the simulated 3 MP camera (VID 1234, PID 5678)"
"$wine" "$bin/simdevice.exe" plug --vid 1234 --pid 5678 --name "Varo Sim Camera" --clsid "$camera_clsid"
list

step "Starting the broker"
"$wine" "$install/QELRegistryTool.exe" >/dev/null 2>&1 &
broker=$!
for _ in $(seq 100); do
  list | grep -q "Varo Sim Camera" || break
  sleep 0.2
done
step "Device list while the broker runs (the physical camera is hidden)"
list

step "Capturing $seconds s from \"Varo 3MP Camera\" at 640x480 YUY2"
"$wine" "$bin/simhost.exe" capture "Varo 3MP Camera" --format "640x480 YUY2" --seconds "$seconds" 2>&1 |
  tr -d '\r' | grep -E '^(subtype|width|height|frames|rate|dropped|first_time|last_time)='

step "Saving one frame as a picture (a short capture at 640x480 RGB24)"
rm -f "$repo/out/frame.bmp"
out_win=$("$wine" winepath -w "$repo/out/frame.bmp" 2>/dev/null | tr -d '\r')
"$wine" "$bin/simhost.exe" capture "Varo 3MP Camera" --format "640x480 RGB24" --seconds 1 \
  --save-frame "$out_win" 2>&1 | tr -d '\r' | grep -E '^(subtype|frames|result|error)=' || true
[ -f "$repo/out/frame.bmp" ] && echo "saved: out/frame.bmp"

step "Stopping the broker (WM_CLOSE to its window; it restores the camera's key)"
"$wine" taskkill /im QELRegistryTool.exe >/dev/null 2>&1 || true
for _ in $(seq 100); do kill -0 "$broker" 2>/dev/null || break; sleep 0.2; done
wait "$broker" 2>/dev/null || true
step "Device list after the broker ended (the physical camera is listed again)"
list
