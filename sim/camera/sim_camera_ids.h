// Identity of the simulated camera: its filter CLSID, how a device path picks a device and a model,
// and how the device's shared state is named. Included by everything in the simulated world that
// creates, lists or steers a simulated camera.
#pragma once

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <string>

namespace qel::sim {

// CLSID of the simulated camera capture filter (simcamera.dll):
// {8EA7C936-EC8B-488B-A911-04916034713E}
inline constexpr wchar_t kSimCameraClsidText[] = L"{8EA7C936-EC8B-488B-A911-04916034713E}";
inline constexpr CLSID kSimCameraClsid = {
    0x8ea7c936, 0xec8b, 0x488b, {0xa9, 0x11, 0x04, 0x91, 0x60, 0x34, 0x71, 0x3e}};
inline constexpr wchar_t kSimCameraModule[] = L"simcamera.dll";
inline constexpr wchar_t kSimCameraFilterName[] = L"Simulated USB Camera";

// The video-capture device-interface class, the tail of every device path.
inline constexpr wchar_t kVideoInterfaceClassText[] = L"{6994ad05-93ef-11d0-a3cc-00a0c9223196}";

// Default USB identity. A device path looks like
//   \\?\usb#vid_1234&pid_5678&mi_00#7&1a2b3c4d&0&0000#{6994ad05-93ef-11d0-a3cc-00a0c9223196}\global
inline constexpr unsigned kSimVid = 0x1234;
inline constexpr unsigned kSimPid3Mp = 0x5678;
inline constexpr unsigned kSimPidVga = 0x5679;
// The VGA sensor camera (the VGA build's own camera): its own identity, without and with a still pin.
inline constexpr unsigned kSimVidVgaSensor = 0x2345;
inline constexpr unsigned kSimPidVgaSensor = 0x5690;
inline constexpr unsigned kSimPidVgaSensorStill = 0x5691;
inline constexpr wchar_t kDefaultDevicePath[] =
    L"\\\\?\\usb#vid_1234&pid_5678&mi_00#7&1a2b3c4d&0&0000#{6994ad05-93ef-11d0-a3cc-00a0c9223196}"
    L"\\global";

// Models. The model is chosen when a device's shared state is first created (by the filter's
// IPersistPropertyBag::Load, by a filter created without Load, or by simcamctl "create"):
//   PID 5679 -> VGA   (capture pin only, formats up to 640x480)
//   PID 5690 -> VGA sensor (capture pin only; YUY2 160x120 to 800x600 and MJPG 640x480; the sensor's
//               registers in bank 3 with power-on presets, sim_vga_sensor.h); PID 5691 the same with
//               a still pin
//   any other PID -> 3 MP (capture pin and still pin, formats up to 2592x1944)
// After creation the model lives in the state's `model` field; simcamctl "create --model" may set it
// explicitly before any filter opens the device. A filter created without Load binds
// kDefaultDevicePath (a 3 MP device).
enum class SimModel : unsigned { ThreeMp = 1, Vga = 2, VgaSensor = 3 };

inline SimModel ModelForPid(unsigned pid) {
  if (pid == kSimPidVgaSensor || pid == kSimPidVgaSensorStill) return SimModel::VgaSensor;
  return pid == kSimPidVga ? SimModel::Vga : SimModel::ThreeMp;
}

// Whether a device of the model and PID has a still pin.
inline bool SimHasStillPin(SimModel model, unsigned pid) {
  return model == SimModel::ThreeMp || (model == SimModel::VgaSensor && pid == kSimPidVgaSensorStill);
}

// The device key of a device path: the part between "usb#" (or "\\?\") and "#{", lower-cased, with
// every character outside [0-9a-z_] replaced by '_'. "...usb#vid_1234&pid_5678&mi_00#7&1a2b3c4d&0&0000#{...}"
// gives "vid_1234_pid_5678_mi_00_7_1a2b3c4d_0_0000". Two paths name the same device exactly when their
// keys are equal; the comparison is case-insensitive because device paths are.
inline std::wstring SimDeviceKey(const std::wstring& devicePath) {
  std::wstring s = devicePath;
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  size_t begin = s.find(L"usb#");
  begin = (begin == std::wstring::npos) ? (s.rfind(L"\\\\?\\", 0) == 0 ? 4 : 0) : begin + 4;
  size_t end = s.find(L"#{", begin);
  if (end == std::wstring::npos) end = s.size();
  std::wstring key = s.substr(begin, end - begin);
  for (auto& c : key) {
    bool ok = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || c == L'_';
    if (!ok) c = L'_';
  }
  return key;
}

// Parses vid_XXXX and pid_XXXX out of a device path (hex). Returns false if either is missing.
inline bool SimParseVidPid(const std::wstring& devicePath, unsigned* vid, unsigned* pid) {
  std::wstring s = devicePath;
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  size_t v = s.find(L"vid_"), p = s.find(L"pid_");
  if (v == std::wstring::npos || p == std::wstring::npos) return false;
  *vid = static_cast<unsigned>(std::wcstoul(s.c_str() + v + 4, nullptr, 16));
  *pid = static_cast<unsigned>(std::wcstoul(s.c_str() + p + 4, nullptr, 16));
  return true;
}

// Shared state of one device: a named file mapping "Local\QelSimCamera.<device key>", backed by the
// file "<ProgramData>\QelSim\simcam_<device key>.bin" so that the state outlives the processes that
// opened it (simcamctl runs one command per process). Access to the state is serialised by the named
// mutex "Local\QelSimCamera.<device key>.lock". The layout is SimCameraState in sim_camera_state.h.
inline std::wstring SimSectionName(const std::wstring& deviceKey) {
  return L"Local\\QelSimCamera." + deviceKey;
}
inline std::wstring SimMutexName(const std::wstring& deviceKey) {
  return L"Local\\QelSimCamera." + deviceKey + L".lock";
}
inline std::wstring SimBackingFileName(const std::wstring& deviceKey) {
  return L"simcam_" + deviceKey + L".bin";
}

// Plug state: the state's `plugged` field. A device whose field is 0 behaves as unplugged: its
// streams stop with EC_DEVICE_LOST, register requests fail, and a filter refuses to bind it. The device
// list follows the device-interface registry key; simcamctl "plug"/"unplug" steer only this field.

}  // namespace qel::sim
