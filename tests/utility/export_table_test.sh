#!/usr/bin/env bash
# The library's export table holds exactly the names built so far, none decorated and no other.
#   export_table_test.sh <objdump> <QELUtility.dll> <QELUtility.def>
set -euo pipefail
objdump=$1 dll=$2 def=$3
[ -f "$dll" ] || { echo "FAIL: $dll is missing (build that configuration first)" >&2; exit 1; }
expected="QEL_CheckVIDPID QEL_CreateDeviceObject QEL_DestoryDeviceObject QEL_GetDevicePathByIdx
QEL_GetDevicePathByIdxU QEL_GetDriverType QEL_GetDriverTypeByIdx QEL_GetVIDPID QEL_GetVIDPIDByIdx
QEL_HowManyQELDevices QEL_IsDeviceExist QEL_IsQELDeviceRunning QEL_RescanQELDevice
QEL_GetPropertyValue QEL_SetPropertyValue QEL_GetPropertyValueByIdx QEL_SetPropertyValueByIdx
QEL_GetValue QEL_SetValue QEL_GetSensorRegister QEL_SetSensorRegister QEL_GetI2CValue
QEL_SetI2CValue QEL_GetI2CValueEx QEL_SetI2CValueEx ReadDataFromI2C WriteDataToI2C
QEL_SetEEPROMData QEL_GetEEPROMData QEL_GetEEPROMVersion QEL_GetEEPROMBlockData
QEL_SetEEPROMBlockData ReadToEEPROM WriteToEEPROM QEL_GetGPIOValue QEL_SetGPIOValue QEL_LEDOn
QEL_GetFWVersion GetFirmwareVersion GetDSPType QEL_KestrunFile QEL_KestrunFileByIdx
QEL_KestrunFileDelaymsByIdx QEL_YUV2Raw QEL_YUV2RawEx QEL_Raw2YUV QEL_Raw2YUVEx QEL_RawMode_RGB24
QEL_DoOV3640AF_Reset QEL_DoOV3640AF_ShowFrame QEL_DoOV3640AF_HideFrame QEL_DoOV3640AF_Once
QEL_DoOV3640AF_Continue QEL_CaptureOV3640Before QEL_CaptureOV3640After QEL_CaptureOV3640NightMode
QEL_CameraControlZoomInitial QEL_CameraControlZoomInitialWithoutParam QEL_CameraControlZoomCurrentValue QEL_CameraControlZoomSetValue QEL_CameraControlZoomGetValue QEL_CameraControlZoomIn QEL_CameraControlZoomOut QEL_CameraControlZoomMax QEL_CameraControlZoomMin QEL_CameraControlPanInitial QEL_CameraControlPanInitialWithoutParam QEL_CameraControlPanCurrentValue QEL_CameraControlPanSetValue QEL_CameraControlPanGetValue QEL_CameraControlPanUp QEL_CameraControlPanDown QEL_CameraControlPanMax QEL_CameraControlPanMin
QEL_CameraControlTiltInitial QEL_CameraControlTiltInitialWithoutParam QEL_CameraControlTiltCurrentValue QEL_CameraControlTiltSetValue QEL_CameraControlTiltGetValue QEL_CameraControlTiltUp QEL_CameraControlTiltDown QEL_CameraControlTiltMax QEL_CameraControlTiltMin QEL_CameraControlRollInitial QEL_CameraControlRollInitialWithoutParam QEL_CameraControlRollCurrentValue QEL_CameraControlRollSetValue QEL_CameraControlRollGetValue QEL_CameraControlRollUp QEL_CameraControlRollDown QEL_CameraControlRollMax QEL_CameraControlRollMin
QEL_CreateVideoRender QEL_CreateVideoRenderByIndex QEL_ChangePreviewFormatByIdx
QEL_ChangePreviewFormatBySize QEL_ChangeStillFormatByIdx QEL_SetMirrorFlip
QEL_QueryVideoDeviceName QEL_QueryAudioDeviceName QEL_QueryPreviewFormatInfo
QEL_QueryStillFormatInfo QEL_SnapshotCurrentResolution QEL_SnapshotCurrentResolutionRaw
QEL_SnapshotMaxResolution QEL_SnapshotUserDefineResolution QEL_SnapshotMaxResolutionAutoMode
QEL_SnapshotUserDefineResolutionAutoMode QEL_StillPinSnapshot QEL_SnapshotDisablePopUpImage
QEL_QuerySnapshotImageName QEL_QueryStillSnapshotImageName QEL_ShowVideoDevicePropertyPage
QEL_ShowAudioDevicePropertyPage QEL_VideoDevicePreviewOn QEL_ShowVideoDeviceCapturePinDlg
QEL_SetSnapshotFormat QEL_CountFPS QEL_QueryFPSInformation QEL_CaptureVideo QEL_StopCapture
QEL_SetCaptureFile"
expected=$(printf '%s\n' $expected | LC_ALL=C sort)
actual=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | LC_ALL=C sort)
listed=$(sed -n '/^EXPORTS/,$p' "$def" | sed -n 's/^[[:space:]]\+\([A-Za-z0-9_]\+\).*/\1/p' | LC_ALL=C sort)
status=0
if [ "$actual" != "$expected" ]; then
  echo "FAIL: the export table of $dll differs:" >&2
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") >&2 || true
  status=1
fi
if [ "$listed" != "$expected" ]; then
  echo "FAIL: $def lists other names:" >&2
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$listed") >&2 || true
  status=1
fi
[ $status -eq 0 ] && echo "$dll: $(printf '%s\n' "$expected" | wc -l) plain exports"
exit $status
