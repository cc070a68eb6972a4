// The flat cdecl interface of QELUtility.dll, for programs that link against it. Results: 0
// success, 1 no pool or device (or a device without a usable driver), a negative HRESULT of a
// failed transfer, -2 nothing found or a byte transfer failed, -4 bad argument, -5 bad type,
// -301/-302 failed sensor read/write of the OV3640 sequences.
#pragma once

#include <stdint.h>
#include <wchar.h>
#include <windows.h>

#ifdef QEL_UTILITY_BUILD
#define QEL_API extern "C" __declspec(dllexport)
#else
#define QEL_API extern "C" __declspec(dllimport)
#endif
#define QEL_CALL __cdecl

// The I2C bridge's set-up, passed by value: bytes 0, 1 (0xD109), 2 (0xD10A), 21, 22 (0xD10F);
// byte 1 equal to 1 selects the single-register form of the Ex exports.
struct I2CRequest {
  uint8_t bytes[24];
};

// Pool and devices.
QEL_API int32_t QEL_CALL QEL_CreateDeviceObject();
QEL_API void QEL_CALL QEL_DestoryDeviceObject();
QEL_API int32_t QEL_CALL QEL_HowManyQELDevices();
QEL_API int32_t QEL_CALL QEL_IsDeviceExist();
QEL_API int32_t QEL_CALL QEL_IsQELDeviceRunning();
QEL_API int32_t QEL_CALL QEL_RescanQELDevice();
QEL_API int32_t QEL_CALL QEL_GetDriverType(int32_t* type);
QEL_API int32_t QEL_CALL QEL_GetDriverTypeByIdx(int32_t* type, int32_t index);
QEL_API int32_t QEL_CALL QEL_GetVIDPID(int32_t* vid, int32_t* pid);
QEL_API int32_t QEL_CALL QEL_GetVIDPIDByIdx(int32_t* vid, int32_t* pid, int32_t index);
// buffer: room for 260 characters.
QEL_API int32_t QEL_CALL QEL_GetDevicePathByIdx(char* buffer, int32_t index);
QEL_API int32_t QEL_CALL QEL_GetDevicePathByIdxU(wchar_t* buffer, int32_t index);
QEL_API int32_t QEL_CALL QEL_CheckVIDPID(int32_t vid, int32_t pid);

// Registers.
QEL_API int32_t QEL_CALL QEL_GetPropertyValue(uint32_t address, uint32_t* value);
QEL_API int32_t QEL_CALL QEL_SetPropertyValue(uint32_t address, uint32_t value);
QEL_API int32_t QEL_CALL QEL_GetPropertyValueByIdx(uint32_t address, uint32_t* value, int32_t index);
QEL_API int32_t QEL_CALL QEL_SetPropertyValueByIdx(uint32_t address, uint32_t value, int32_t index);
QEL_API int32_t QEL_CALL QEL_GetValue(int32_t bank, uint32_t address, uint32_t* value);
QEL_API int32_t QEL_CALL QEL_SetValue(int32_t bank, uint32_t address, uint32_t value);
QEL_API int32_t QEL_CALL QEL_GetSensorRegister(uint32_t address, uint32_t* value);
QEL_API int32_t QEL_CALL QEL_SetSensorRegister(uint32_t address, uint32_t value);

// I2C.
QEL_API int32_t QEL_CALL QEL_GetI2CValue(I2CRequest request, uint32_t reg, uint32_t* value);
QEL_API int32_t QEL_CALL QEL_SetI2CValue(I2CRequest request, uint32_t reg, uint32_t value);
QEL_API int32_t QEL_CALL QEL_GetI2CValueEx(I2CRequest request, uint8_t* data);
QEL_API int32_t QEL_CALL QEL_SetI2CValueEx(I2CRequest request, uint8_t* data);
QEL_API int32_t QEL_CALL ReadDataFromI2C(I2CRequest request, uint32_t reg, uint32_t* value);
QEL_API int32_t QEL_CALL WriteDataToI2C(I2CRequest request, uint32_t reg, uint32_t value);

// EEPROM.
QEL_API int32_t QEL_CALL QEL_SetEEPROMData(int32_t* values, int32_t count, int32_t address);
QEL_API int32_t QEL_CALL QEL_GetEEPROMData(uint32_t* values, int32_t count, int32_t address);
QEL_API int32_t QEL_CALL QEL_GetEEPROMVersion(char* buffer, int32_t length);
QEL_API int32_t QEL_CALL QEL_GetEEPROMBlockData(int32_t* buffer, int32_t length, int32_t address);
QEL_API int32_t QEL_CALL QEL_SetEEPROMBlockData(char* buffer, int32_t length, int32_t address);
QEL_API int32_t QEL_CALL ReadToEEPROM(int32_t* buffer, int32_t length, int32_t address);
QEL_API int32_t QEL_CALL WriteToEEPROM(char* buffer, int32_t length, int32_t address);

// GPIO, LED and versions.
QEL_API int32_t QEL_CALL QEL_GetGPIOValue(int32_t port, uint8_t* value);
QEL_API int32_t QEL_CALL QEL_SetGPIOValue(int32_t port, int32_t value);
QEL_API int32_t QEL_CALL QEL_LEDOn();
QEL_API int32_t QEL_CALL QEL_GetFWVersion(uint32_t* version);
QEL_API int32_t QEL_CALL GetFirmwareVersion(int32_t* version);
QEL_API int32_t QEL_CALL GetDSPType(int32_t* type);

// Batch files and output-mode switches.
QEL_API int32_t QEL_CALL QEL_KestrunFile(const wchar_t* path);
QEL_API int32_t QEL_CALL QEL_KestrunFileByIdx(const wchar_t* path, int32_t index);
QEL_API int32_t QEL_CALL QEL_KestrunFileDelaymsByIdx(const wchar_t* path, int32_t ms, int32_t index);
QEL_API int32_t QEL_CALL QEL_YUV2Raw();
QEL_API int32_t QEL_CALL QEL_YUV2RawEx(int32_t type);
QEL_API int32_t QEL_CALL QEL_Raw2YUV();
QEL_API int32_t QEL_CALL QEL_Raw2YUVEx(int32_t type);
QEL_API void QEL_CALL QEL_RawMode_RGB24(uint8_t* image, int32_t width, int32_t height);

// OV3640 sensor: auto-focus commands and the exposure hand-over around a still capture.
QEL_API int32_t QEL_CALL QEL_DoOV3640AF_Reset();
QEL_API int32_t QEL_CALL QEL_DoOV3640AF_ShowFrame();
QEL_API int32_t QEL_CALL QEL_DoOV3640AF_HideFrame();
QEL_API int32_t QEL_CALL QEL_DoOV3640AF_Once();
QEL_API int32_t QEL_CALL QEL_DoOV3640AF_Continue();
QEL_API int32_t QEL_CALL QEL_CaptureOV3640Before(int32_t previewHeight, int32_t captureHeight,
                                                 int32_t previewTableFlag,
                                                 int32_t captureTableFlag);
QEL_API int32_t QEL_CALL QEL_CaptureOV3640After();
QEL_API int32_t QEL_CALL QEL_CaptureOV3640NightMode(int32_t milliseconds);

// Zoom, pan, tilt and roll: nine exports each (the step exports are In/Out for zoom, Up/Down for
// the others). Initial fills the cache that the steps, Max and Min work from.
QEL_API int32_t QEL_CALL QEL_CameraControlZoomInitial(int32_t* min, int32_t* max, int32_t* step,
                                                int32_t* current, int32_t* flags);
QEL_API int32_t QEL_CALL QEL_CameraControlZoomInitialWithoutParam();
QEL_API int32_t QEL_CALL QEL_CameraControlZoomCurrentValue();
QEL_API int32_t QEL_CALL QEL_CameraControlZoomSetValue(int32_t value);
QEL_API int32_t QEL_CALL QEL_CameraControlZoomGetValue(int32_t* value);
QEL_API int32_t QEL_CALL QEL_CameraControlZoomIn();
QEL_API int32_t QEL_CALL QEL_CameraControlZoomOut();
QEL_API int32_t QEL_CALL QEL_CameraControlZoomMax();
QEL_API int32_t QEL_CALL QEL_CameraControlZoomMin();
QEL_API int32_t QEL_CALL QEL_CameraControlPanInitial(int32_t* min, int32_t* max, int32_t* step,
                                                int32_t* current, int32_t* flags);
QEL_API int32_t QEL_CALL QEL_CameraControlPanInitialWithoutParam();
QEL_API int32_t QEL_CALL QEL_CameraControlPanCurrentValue();
QEL_API int32_t QEL_CALL QEL_CameraControlPanSetValue(int32_t value);
QEL_API int32_t QEL_CALL QEL_CameraControlPanGetValue(int32_t* value);
QEL_API int32_t QEL_CALL QEL_CameraControlPanUp();
QEL_API int32_t QEL_CALL QEL_CameraControlPanDown();
QEL_API int32_t QEL_CALL QEL_CameraControlPanMax();
QEL_API int32_t QEL_CALL QEL_CameraControlPanMin();
QEL_API int32_t QEL_CALL QEL_CameraControlTiltInitial(int32_t* min, int32_t* max, int32_t* step,
                                                int32_t* current, int32_t* flags);
QEL_API int32_t QEL_CALL QEL_CameraControlTiltInitialWithoutParam();
QEL_API int32_t QEL_CALL QEL_CameraControlTiltCurrentValue();
QEL_API int32_t QEL_CALL QEL_CameraControlTiltSetValue(int32_t value);
QEL_API int32_t QEL_CALL QEL_CameraControlTiltGetValue(int32_t* value);
QEL_API int32_t QEL_CALL QEL_CameraControlTiltUp();
QEL_API int32_t QEL_CALL QEL_CameraControlTiltDown();
QEL_API int32_t QEL_CALL QEL_CameraControlTiltMax();
QEL_API int32_t QEL_CALL QEL_CameraControlTiltMin();
QEL_API int32_t QEL_CALL QEL_CameraControlRollInitial(int32_t* min, int32_t* max, int32_t* step,
                                                int32_t* current, int32_t* flags);
QEL_API int32_t QEL_CALL QEL_CameraControlRollInitialWithoutParam();
QEL_API int32_t QEL_CALL QEL_CameraControlRollCurrentValue();
QEL_API int32_t QEL_CALL QEL_CameraControlRollSetValue(int32_t value);
QEL_API int32_t QEL_CALL QEL_CameraControlRollGetValue(int32_t* value);
QEL_API int32_t QEL_CALL QEL_CameraControlRollUp();
QEL_API int32_t QEL_CALL QEL_CameraControlRollDown();
QEL_API int32_t QEL_CALL QEL_CameraControlRollMax();
QEL_API int32_t QEL_CALL QEL_CameraControlRollMin();

// Video: the preview in the program's window, device and format lists, formats, snapshots and
// stills, property pages and the frame rate. All but the two creating exports return 1 while no
// video object exists; indexes outside the lists and null outputs give -4. Text buffers hold 260
// bytes; a text that would not fit is refused (-4), never cut. The snapshot exports return 0 when
// a file was written (and open it unless pop-ups are disabled), else a negative code and open
// nothing. While the library runs a dialog or pause inside an export (the capture's confirmation,
// a page or property frame, a snapshot's pause), a call from a message handler that would rebuild,
// stop, reformat or replace the video object, or open another dialog, is refused with
// VFW_E_WRONG_STATE (0x80040227); QEL_DestoryDeviceObject there ends the object at once for the
// exports, and the export that was running then reports 1. A refused QEL_StopCapture of a capture
// that records is kept: the recording ends at once and the preview comes back when the export
// returns; so does a stop that the done callback asked for. The rule is the calling thread's: the
// video exports run on one thread at a time, and a call from another thread while one runs is
// refused with VFW_E_WRONG_STATE, except that QEL_StopCapture (0) and QEL_DestoryDeviceObject are
// carried out by that thread when its export returns.
QEL_API int32_t QEL_CALL QEL_CreateVideoRender(int32_t width, int32_t height, HWND window);
QEL_API int32_t QEL_CALL QEL_CreateVideoRenderByIndex(int32_t videoIndex, int32_t audioIndex,
                                                      int32_t previewFormatIndex,
                                                      int32_t stillFormatIndex, int32_t* videoCount,
                                                      int32_t* audioCount,
                                                      int32_t* previewFormatCount,
                                                      int32_t* stillFormatCount, HWND window);
QEL_API int32_t QEL_CALL QEL_ChangePreviewFormatByIdx(int32_t index);
QEL_API int32_t QEL_CALL QEL_ChangePreviewFormatBySize(int32_t width, int32_t height);
QEL_API int32_t QEL_CALL QEL_ChangeStillFormatByIdx(int32_t index);
QEL_API int32_t QEL_CALL QEL_SetMirrorFlip(int32_t flag);
QEL_API int32_t QEL_CALL QEL_QueryVideoDeviceName(int32_t index, char* buffer);
QEL_API int32_t QEL_CALL QEL_QueryAudioDeviceName(int32_t index, char* buffer);
QEL_API int32_t QEL_CALL QEL_QueryPreviewFormatInfo(int32_t index, int32_t* width, int32_t* height,
                                                    char* name);
QEL_API int32_t QEL_CALL QEL_QueryStillFormatInfo(int32_t index, int32_t* width, int32_t* height,
                                                  char* name);
QEL_API int32_t QEL_CALL QEL_SnapshotCurrentResolution();
QEL_API int32_t QEL_CALL QEL_SnapshotCurrentResolutionRaw();
QEL_API int32_t QEL_CALL QEL_SnapshotMaxResolution(int32_t milliseconds);
QEL_API int32_t QEL_CALL QEL_SnapshotUserDefineResolution(int32_t width, int32_t height,
                                                          int32_t milliseconds);
QEL_API int32_t QEL_CALL QEL_SnapshotMaxResolutionAutoMode();
QEL_API int32_t QEL_CALL QEL_SnapshotUserDefineResolutionAutoMode(int32_t width, int32_t height);
QEL_API int32_t QEL_CALL QEL_StillPinSnapshot();
QEL_API int32_t QEL_CALL QEL_SnapshotDisablePopUpImage(int32_t flag);
QEL_API int32_t QEL_CALL QEL_QuerySnapshotImageName(char* buffer);
QEL_API int32_t QEL_CALL QEL_QueryStillSnapshotImageName(char* buffer);
QEL_API int32_t QEL_CALL QEL_ShowVideoDevicePropertyPage();
QEL_API int32_t QEL_CALL QEL_ShowAudioDevicePropertyPage();
QEL_API int32_t QEL_CALL QEL_VideoDevicePreviewOn(int32_t flag);
QEL_API int32_t QEL_CALL QEL_ShowVideoDeviceCapturePinDlg(int32_t* formatIndex);
QEL_API int32_t QEL_CALL QEL_SetSnapshotFormat(int32_t format, int32_t upscaleType);
QEL_API int32_t QEL_CALL QEL_CountFPS(int32_t flag);
QEL_API int32_t QEL_CALL QEL_QueryFPSInformation(int32_t* framesPerSecond);

// Capture to AVI (kind 0) or ASF (kind 1) after the user confirmed; other kinds run the graph
// without a file. seconds above 0 end the capture's time with the done callback, which runs on
// the library's timer thread. 0 started, 1 no video device or no start, or the HRESULT of a file
// chain that could not be built.
QEL_API int32_t QEL_CALL QEL_CaptureVideo(int32_t kind, int32_t withAudio, int32_t seconds,
                                          void(QEL_CALL* done)());
// Back to preview only, which ends the file. From the done callback (on the timer thread) the
// stop is handed to the thread that started the capture; so is QEL_DestoryDeviceObject.
QEL_API int32_t QEL_CALL QEL_StopCapture();
// Later captures write to this file, preallocated to megabytes x 1,048,576 bytes; 0 or the
// allocation's HRESULT. No file is deleted: when a file of the name exists, the name's next free
// number ("clip001.avi") is preallocated and recorded into.
QEL_API int32_t QEL_CALL QEL_SetCaptureFile(const char* path, int32_t megabytes);
