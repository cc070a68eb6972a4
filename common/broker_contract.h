// The contract between the settings broker and the filters: object names, command codes, the
// layout of the shared parameter block and the stored-value convention. Both sides build on this
// file alone.
#pragma once

#include <cstddef>
#include <cstdint>

#define QEL_CONTRACT_SUFFIX L"BBDC7650-A8D2-472a-9E0F-90E297A097F2"

inline constexpr const wchar_t kCommandPipeName[] = L"\\\\.\\pipe\\DataPipe_" QEL_CONTRACT_SUFFIX;
inline constexpr const wchar_t kCompletionEventName[] = L"Global\\Event_Complete__" QEL_CONTRACT_SUFFIX;
inline constexpr const wchar_t kSharedParamBlockName[] =
    L"Global\\QELRegistryToolParam_" QEL_CONTRACT_SUFFIX;
inline constexpr const wchar_t kScanUsbEventName[] =
    L"Global\\ScanUSBEvent_Complete__" QEL_CONTRACT_SUFFIX;
inline constexpr const wchar_t kS3S4EventName[] = L"Global\\S3S4Event_Complete__" QEL_CONTRACT_SUFFIX;
// A 32-bit count of the rescans the broker finished and signalled (either event), advanced before
// the event is set: a filter compares it with the count it last acted on, which no late reset of a
// shared event can erase.
inline constexpr const wchar_t kRescanSequenceName[] =
    L"Global\\QELRescanSequence_" QEL_CONTRACT_SUFFIX;
// Held by every pipe client across its whole exchange, so a client is released only by the
// completion of its own command.
inline constexpr const wchar_t kPipeClientMutexName[] =
    L"Global\\PipeClient_Mutex__" QEL_CONTRACT_SUFFIX;

// Held by the running broker from its first instruction, owned by the Administrators and under an
// access list of SYSTEM and the Administrators alone: a second broker that finds it so ends at
// once. Anyone may make the name first; one that is not so owned is no broker's and does not count.
inline constexpr const wchar_t kBrokerInstanceName[] =
    L"Global\\QELRegistryTool_Instance_" QEL_CONTRACT_SUFFIX;

// The whole message on the command pipe: one 32-bit little-endian value.
using PipeCommand = uint32_t;

inline constexpr PipeCommand CMD_STOP = 0x10;
inline constexpr PipeCommand CMD_STOP_ALT = 0x12;
inline constexpr PipeCommand CMD_EXPORT_REG = 0x8100;
inline constexpr PipeCommand CMD_IMPORT_REG = 0x8101;
inline constexpr PipeCommand CMD_DEL_REG = 0x8102;
inline constexpr PipeCommand CMD_LOAD_TANDRO = 0x8103;
inline constexpr PipeCommand CMD_LOAD_TANDRO2 = 0x8104;
inline constexpr PipeCommand CMD_SAVE_TANDRO = 0x8105;
inline constexpr PipeCommand CMD_SAVE_TANDRO2 = 0x8106;

inline constexpr bool IsStopCommand(PipeCommand c) { return c == CMD_STOP || c == CMD_STOP_ALT; }
inline constexpr bool IsKnownPipeCommand(PipeCommand c) {
  return IsStopCommand(c) || (c >= CMD_EXPORT_REG && c <= CMD_SAVE_TANDRO2);
}

// Stored in the INI file and the block for a value that was never saved.
inline constexpr int32_t VALUE_NOT_STORED = -1000;

inline constexpr int kProcAmpValueCount = 11;
inline constexpr int kCameraControlValueCount = 4;
inline constexpr int kStoredValueCount = kProcAmpValueCount + kCameraControlValueCount;
inline constexpr int kIdTextChars = 8;  // 7 characters and the terminating NUL

// Slot order of the image properties and their INI keys.
enum ProcAmpSlot {
  kBrightness, kContrast, kHue, kSaturation, kGamma, kWhiteBalance, kWhiteBalanceAuto,
  kBacklightCompensation, kGain, kSharpness, kPowerLineFrequency
};
inline constexpr const wchar_t* kProcAmpIniKeys[kProcAmpValueCount] = {
    L"BrightnessCurrentValue",   L"ContrastCurrentValue",
    L"HueCurrentValue",          L"SaturationCurrentValue",
    L"GammaCurrentValue",        L"WhiteBalanceCurrentValue",
    L"WhiteBalanceAutoCurrentValue", L"BacklightCompensationCurrentValue",
    L"GainCurrentValue",         L"SharpnessCurrentValue",
    L"PowerLineFrequencyCurrentValue"};

// Slot order of the camera controls and their INI keys.
enum CameraControlSlot { kExposure, kExposureAuto, kRoll, kLowLightCompensation };
inline constexpr const wchar_t* kCameraControlIniKeys[kCameraControlValueCount] = {
    L"ExposureCurrentValue", L"ExposureAutoCurrentValue", L"RollCurrentValue",
    L"LowLightCompensationCurrentValue"};

// The shared parameter block: 152 bytes, no header, little-endian, signed 32-bit integers.
struct QELRegistryToolParam {
  wchar_t VidText[kIdTextChars];
  wchar_t PidText[kIdTextChars];
  int32_t TandroProcAmp[kProcAmpValueCount];
  int32_t Tandro2ProcAmp[kProcAmpValueCount];
  int32_t TandroCameraControl[kCameraControlValueCount];
  int32_t Tandro2CameraControl[kCameraControlValueCount];
};

static_assert(sizeof(wchar_t) == 2, "the block holds UTF-16 texts");
inline constexpr size_t kSharedParamBlockSize = 152;
static_assert(offsetof(QELRegistryToolParam, VidText) == 0);
static_assert(offsetof(QELRegistryToolParam, PidText) == 16);
static_assert(offsetof(QELRegistryToolParam, TandroProcAmp) == 32);
static_assert(offsetof(QELRegistryToolParam, Tandro2ProcAmp) == 76);
static_assert(offsetof(QELRegistryToolParam, TandroCameraControl) == 120);
static_assert(offsetof(QELRegistryToolParam, Tandro2CameraControl) == 136);
static_assert(sizeof(QELRegistryToolParam) == kSharedParamBlockSize);
