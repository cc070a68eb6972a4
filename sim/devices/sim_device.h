// A simulated USB camera in the device list: plugging writes the device-interface key under the
// video class key and the device's Enum\USB key, as Windows does when a camera arrives; unplugging
// removes both. Tests and simdevice.exe use this to drive the broker and the device enumerator.
#pragma once

#include <string>

// The simulated camera's filter CLSID goes to Device Parameters\CLSID when SimDeviceId::clsid is
// empty.
#include "sim_camera_ids.h"
using qel::sim::kSimCameraClsidText;

struct SimDeviceId {
  std::wstring vid = L"1234";                 // digits only, so case-sensitive matches work on key names and paths
  std::wstring pid = L"5678";
  std::wstring instance = L"7&1a2b3c4d&0&0000";
  std::wstring friendlyName = L"Varo Sim Camera";
  std::wstring clsid;                          // empty: kSimCameraClsidText
  std::wstring service;     // the Enum key's Service value (the driver); empty: not written
  std::wstring hardwareId;  // the Enum key's HardwareID (one string of a list); empty: not written
};

inline constexpr const wchar_t kVideoClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{6994AD05-93EF-11D0-A3CC-00A0C9223196}";
// The Image device setup class, as the Enum key's ClassGUID names it.
inline constexpr const wchar_t kImageClassGuidText[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

// L"##?#usb#vid_1234&pid_5678&mi_00#7&1a2b3c4d&0&0000#{6994ad05-93ef-11d0-a3cc-00a0c9223196}"
std::wstring SimInterfaceKeyName(const SimDeviceId&);
// L"\\\\?\\usb#vid_1234&pid_5678&mi_00#7&1a2b3c4d&0&0000#{6994ad05-93ef-11d0-a3cc-00a0c9223196}\\global"
std::wstring SimDevicePath(const SimDeviceId&);
// HKLM-relative paths of the two keys a plug writes.
std::wstring SimInterfaceKeyPath(const SimDeviceId&);  // kVideoClassKey\<interface key name>
std::wstring SimEnumKeyPath(const SimDeviceId&);       // SYSTEM\...\Enum\USB\VID_1234&PID_5678&MI_00\<instance>
// L"USB\\VID_1234&PID_5678&MI_00\\7&1a2b3c4d&0&0000", the DeviceInstance value.
std::wstring SimDeviceInstanceId(const SimDeviceId&);

// Writes the interface key (DeviceInstance; Control\ReferenceCount = 1; #GLOBAL\SymbolicLink;
// #GLOBAL\Device Parameters with FriendlyName, CLSID, DevicePath) and the Enum\USB key
// (DeviceDesc, FriendlyName, ClassGUID, and Service and HardwareID when the id names them). True when every key and value was written.
bool PlugSimDevice(const SimDeviceId&);
// Removes both keys with all their subkeys. True when neither is left.
bool UnplugSimDevice(const SimDeviceId&);
// ReferenceCount 1 (active) or 0 (present, not active). False when the device is not plugged.
bool SetSimDeviceActive(const SimDeviceId&, bool active);
bool IsSimDevicePlugged(const SimDeviceId&);
// True when plugged and Control\ReferenceCount is not 0.
bool IsSimDeviceActive(const SimDeviceId&);

// What Windows broadcasts to every top-level window after a device arrived or left
// (WM_DEVICECHANGE with DBT_DEVNODES_CHANGED), and after an automatic resume from sleep
// (WM_POWERBROADCAST with PBT_APMRESUMEAUTOMATIC). Hidden windows hear them too.
void AnnounceDeviceChange();
void AnnounceResume();
