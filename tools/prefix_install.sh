# shellcheck shell=bash
# Sourced by tools/demo.sh and bench/capture_bench.sh inside tools/winenv.sh: installs the system
# into the project's Wine prefix with the simulated 3 MP and VGA cameras, and starts and stops the
# broker. Needs QEL_BUILD, QEL_WINE and WINEPREFIX (winenv sets the last two). Defines:
#   qel_install_system      files, the INI with both simulated cameras in the camera list, regsvr32
#                           of both filter builds (tandro.ax and tandro2.ax)
#   qel_plug_sim_camera     plugs "Varo Sim Camera" (VID 1234, PID 5678)
#   qel_plug_vga_camera     plugs "Varo VGA Sensor Camera" (VID 2345, PID 5690)
#   qel_unplug_sim_camera, qel_unplug_vga_camera
#   qel_start_broker [name] starts QELRegistryTool.exe and waits until it hides the physical camera
#   qel_stop_broker         WM_CLOSE to the broker's window, then waits for it to end
#   qel_list                the sample host's device list
qel_bin=$QEL_BUILD/win64/bin
qel_install="$WINEPREFIX/drive_c/Program Files/Varo"
qel_camera_clsid="{8EA7C936-EC8B-488B-A911-04916034713E}"
qel_sim_camera="Varo Sim Camera"
qel_vga_camera="Varo VGA Sensor Camera"
qel_broker_pid=""

qel_list() { "$QEL_WINE" "$qel_bin/simhost.exe" list 2>&1 | tr -d '\r'; }

qel_install_system() {
  mkdir -p "$qel_install"
  cp "$qel_bin/tandro.ax" "$qel_bin/tandro2.ax" "$qel_bin/QELRegistryTool.exe" "$qel_install/"
  printf '[QELRegistryTool]\r\nVID=1234,2345\r\nPID=5678,5690\r\n' > "$qel_install/QELRegistryTool.ini"
  # The simulated world: the physical camera's driver and the device list stand-in.
  "$QEL_WINE" regsvr32 /s "$qel_bin/simcamera.dll"
  "$QEL_WINE" regsvr32 /s "$qel_bin/simdevenum.dll"
  "$QEL_WINE" regsvr32 /s "$qel_install/tandro.ax"
  "$QEL_WINE" regsvr32 /s "$qel_install/tandro2.ax"
  echo "tandro.ax and tandro2.ax registered"
}

qel_plug_sim_camera() {
  "$QEL_WINE" "$qel_bin/simdevice.exe" plug --vid 1234 --pid 5678 --name "$qel_sim_camera" \
    --clsid "$qel_camera_clsid"
}

qel_unplug_sim_camera() { "$QEL_WINE" "$qel_bin/simdevice.exe" unplug --vid 1234 --pid 5678; }

qel_plug_vga_camera() {
  "$QEL_WINE" "$qel_bin/simdevice.exe" plug --vid 2345 --pid 5690 --name "$qel_vga_camera" \
    --clsid "$qel_camera_clsid"
}

qel_unplug_vga_camera() { "$QEL_WINE" "$qel_bin/simdevice.exe" unplug --vid 2345 --pid 5690; }

qel_start_broker() {
  local camera=${1:-$qel_sim_camera}
  "$QEL_WINE" "$qel_install/QELRegistryTool.exe" >/dev/null 2>&1 &
  qel_broker_pid=$!
  for _ in $(seq 100); do
    qel_list | grep -q "$camera" || break
    sleep 0.2
  done
}

qel_stop_broker() {
  "$QEL_WINE" taskkill /im QELRegistryTool.exe >/dev/null 2>&1 || true
  [ -n "$qel_broker_pid" ] || return 0
  for _ in $(seq 100); do kill -0 "$qel_broker_pid" 2>/dev/null || break; sleep 0.2; done
  wait "$qel_broker_pid" 2>/dev/null || true
  qel_broker_pid=""
}
