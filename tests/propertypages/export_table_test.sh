#!/usr/bin/env bash
# The library's export table holds exactly the twelve plain names, none decorated and no other.
#   export_table_test.sh <objdump> <QELPropertyPage.dll>
set -euo pipefail
objdump=$1 dll=$2
[ -f "$dll" ] || { echo "FAIL: $dll is missing (build that configuration first)" >&2; exit 1; }
expected="QELP_CVideoCapturePin_AddOutputSize
QELP_CVideoCapturePin_AssignCombo
QELP_CVideoCapturePin_GetFrameIntervalIdx
QELP_CVideoCapturePin_GetOutputSize
QELP_CVideoCapturePin_SetCurSel
QELP_CVideoCapturePin_SetCurrentFormatFrameInterval
QELP_CreateDialog_CameraControl
QELP_CreateDialog_ProcAmp
QELP_CreateDialog_VideoCapturePin
QELP_DestroyDialog_CameraControl
QELP_DestroyDialog_ProcAmp
QELP_DestroyDialog_VideoCapturePin"
actual=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | LC_ALL=C sort)
if [ "$actual" != "$(printf '%s\n' "$expected" | LC_ALL=C sort)" ]; then
  echo "FAIL: the export table of $dll differs:" >&2
  diff <(printf '%s\n' "$expected" | LC_ALL=C sort) <(printf '%s\n' "$actual") >&2 || true
  exit 1
fi
echo "$dll: the twelve plain exports"
