// Reads the video device-interface keys the way the Windows device list does: a device is listed
// while its key under the video class key is there and active (Control\ReferenceCount non-zero)
// and the device it names is present (its DeviceInstance key under Enum exists).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qel::simdevenum {

inline constexpr wchar_t kVideoClassKeyPath[] =
    L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{6994AD05-93EF-11D0-A3CC-00A0C9223196}";
inline constexpr wchar_t kDeviceParametersSubkey[] = L"#GLOBAL\\Device Parameters";

struct VideoInterfaceKey {
  std::wstring keyName;     // subkey name under the class key, e.g. "##?#usb#vid_...#{6994ad05-...}"
  std::wstring parameters;  // HKLM-relative path of its "#GLOBAL\Device Parameters" key
};

// The present and active interface keys that have a "#GLOBAL\Device Parameters" key, in the
// registry's order of the class key's subkeys.
std::vector<VideoInterfaceKey> ListActiveVideoInterfaces();

// The device path Windows derives from an interface key name: "##?#usb#..." -> "\\?\usb#...\global".
std::wstring DevicePathFromKeyName(const std::wstring& keyName);

}  // namespace qel::simdevenum
