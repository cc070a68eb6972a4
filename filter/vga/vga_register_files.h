// The VGA camera's sensor set-up, wake and power-down, on the source's register port. The "_VGA"
// register file is written once per camera power-up, marked by the VGA marker value in 0xF433; a
// Run within the same power-up wakes the sensor instead. The "_QVGA" and "_QQVGA" files follow at
// every Run at 320 and 160 pixels wide. Each call holds the port lock for its whole run.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>
#include <string>

namespace tandro {

constexpr uint16_t kRegisterFileMarkerVga = 2;

// The capture format the camera was set to.
struct CaptureFormat {
  LONG width = 0, height = 0;
  GUID subtype = GUID_NULL;
};

// The "_VGA" file at vgaPath, or the wake sequence when the marker shows it applied already; a
// marker that cannot be read counts as not applied. Before the marker is read: at 320x240 YUY2
// bit 0 of 0xD158 (bank 1) is read, and when it is clear the sensor's clock register 0x11 gets
// 0x0F after the file; at 640x480 YUY2 0xF6A0 (bank 0) is cleared. A refused select of bank 0
// before the marker read ends the call there: no marker read, no line of the file, no marker, no
// clock fix, no wake. Past it, every step and every line of the file is tried, whatever the
// camera refused before it (each refusal is traced); the marker is written only when every line
// of the file took, so a camera that refused part of its set-up gets the file again at the next
// Run. *registerFileApplied: 1 when the file ran, 0 when the wake ran (whole or not); left as it
// was otherwise. Results: S_FALSE when vgaPath names no file (nothing runs); the failure that
// ended the call before any access (no source, no IKsControl, the lock); otherwise the first step
// that failed (a file that cannot be read ends the call before its lines and the marker), or S_OK.
HRESULT ApplyVgaRegisterFiles(IBaseFilter* source, const std::wstring& vgaPath,
                              const CaptureFormat& format, int32_t* registerFileApplied);

// A "_QVGA" or "_QQVGA" file, every line of it after selecting bank 0; when that select is
// refused, no line is sent and the refusal is the result. S_FALSE when path names no file;
// otherwise as ApplyVgaRegisterFiles.
HRESULT ApplySizeRegisterFile(IBaseFilter* source, const std::wstring& path);

// The sensor's power-down sequence: 0xF010 bits 4 and 7 cleared (bank 0), 0x207 bits 4 and 7 set
// and 0x626 := 2 (bank 2), 0xF007 bit 4 cleared (bank 0). A register that cannot be read is not
// written back. A camera that refuses the first bank select is taken as gone and gets no other
// access. The first failure that could not be passed by, or S_OK.
HRESULT PowerDownSensor(IBaseFilter* source);

// The register writes that ready the controller before the VGA camera's graph runs.
HRESULT PrepareVgaRun(IBaseFilter* source);

}  // namespace tandro
