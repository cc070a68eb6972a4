#!/usr/bin/env bash
# The demo on a fresh machine: builds win64, installs the system into the project's Wine prefix
# (files, regsvr32, the INI with the simulated camera in the camera list), plugs the simulated 3 MP
# camera, starts the broker, shows the device list, captures a few seconds from "Varo 3MP Camera"
# with the sample host, saves one frame under out/, stops the broker and shows the list again;
# then the same with the simulated VGA camera through "Varo  VGA Camera" (tandro2.ax); then previews
# the camera through QELUtility.dll (qel_preview_demo) and saves the window as out/preview.png.
#   tools/demo.sh            (QEL_BUILD chooses the build folder; QEL_DEMO_SECONDS the capture time)
# The demo installs into a Wine prefix of its own (build/wineprefix-demo), so what it registers and
# leaves behind never changes what a later test run sees.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export QEL_BUILD=${QEL_BUILD:-$repo/build}
export QEL_WINEPREFIX=${QEL_DEMO_WINEPREFIX:-$QEL_BUILD/wineprefix-demo}

if [ "${1:-}" != "--inside" ]; then
  "$repo/tools/bootstrap.sh"
  "$repo/tools/build.sh" win64
  mkdir -p "$repo/out"
  exec "$repo/tools/winenv.sh" "$repo/tools/demo.sh" --inside
fi

. "$repo/tools/prefix_install.sh"
bin=$qel_bin
mkdir -p "$repo/out"
wine=$QEL_WINE
seconds=${QEL_DEMO_SECONDS:-4}
step() { printf '\n== %s\n' "$*"; }
list() { qel_list; }

step "Installing into the prefix: $qel_install"
qel_install_system

step "Plugging the simulated 3 MP camera (VID 1234, PID 5678)"
qel_plug_sim_camera
list

step "Starting the broker"
qel_start_broker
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
qel_stop_broker
step "Device list after the broker ended (the physical camera is listed again)"
list

step "Switching to the simulated VGA camera (VID 2345, PID 5690)"
qel_unplug_sim_camera
qel_plug_vga_camera
qel_start_broker "$qel_vga_camera"
list

step "Capturing $seconds s from \"Varo  VGA Camera\" at 640x480 YUY2"
"$wine" "$bin/simhost.exe" capture "Varo  VGA Camera" --format "640x480 YUY2" --seconds "$seconds" 2>&1 |
  tr -d '\r' | grep -E '^(subtype|width|height|frames|rate|dropped|first_time|last_time)='

step "Stopping the broker; the 3 MP camera plugged in again as the demo found it"
qel_stop_broker
qel_unplug_vga_camera
qel_plug_sim_camera
list

step "Preview through QELUtility.dll: the simulated camera in a window, a format change, a preview and a still snapshot"
rm -f "$repo/out/preview.png"
shot_win=$("$wine" winepath -w "$repo/out/preview.png" 2>/dev/null | tr -d '\r')
"$wine" "$bin/qel_preview_demo.exe" "$qel_sim_camera" "$shot_win" 3 2>&1 | tr -d '\r' |
  grep -E '^(video device|created|preview format|frames per second|preview snapshot|still snapshot|screenshot)' || true
[ -f "$repo/out/preview.png" ] && echo "saved: out/preview.png"
