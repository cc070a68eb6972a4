#include "video_device_keys.h"

#include "reg_key.h"

using qel::standin::RegKey;

namespace qel::simdevenum {
namespace {

bool IsActive(HKEY interfaceKey) {
  RegKey control;
  if (RegOpenKeyExW(interfaceKey, L"Control", 0, KEY_READ, control.Put()) != ERROR_SUCCESS)
    return false;
  DWORD count = 0, size = sizeof(count), type = 0;
  if (RegQueryValueExW(control.Get(), L"ReferenceCount", nullptr, &type,
                       reinterpret_cast<BYTE*>(&count), &size) != ERROR_SUCCESS)
    return false;
  return type == REG_DWORD && size == sizeof(count) && count != 0;
}

// Whether the device the interface belongs to is there: its DeviceInstance names a key under
// Enum, which a plug writes and an unplug removes. An interface key brought back by a registry
// import while its camera is unplugged belongs to no device, as Windows lists only present ones.
bool IsPresent(HKEY interfaceKey) {
  wchar_t instance[512] = {};
  DWORD size = sizeof(instance) - sizeof(wchar_t), type = 0;
  if (RegQueryValueExW(interfaceKey, L"DeviceInstance", nullptr, &type,
                       reinterpret_cast<BYTE*>(instance), &size) != ERROR_SUCCESS ||
      type != REG_SZ || instance[0] == L'\0')
    return false;
  RegKey device;
  const std::wstring path = std::wstring(L"SYSTEM\\CurrentControlSet\\Enum\\") + instance;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, device.Put()) ==
         ERROR_SUCCESS;
}

}  // namespace

std::vector<VideoInterfaceKey> ListActiveVideoInterfaces() {
  std::vector<VideoInterfaceKey> out;
  RegKey cls;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVideoClassKeyPath, 0, KEY_READ, cls.Put()) !=
      ERROR_SUCCESS)
    return out;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];  // registry key names are at most 255 characters
    DWORD len = ARRAYSIZE(name);
    LONG rc = RegEnumKeyExW(cls.Get(), i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) continue;
    RegKey iface;
    if (RegOpenKeyExW(cls.Get(), name, 0, KEY_READ, iface.Put()) != ERROR_SUCCESS) continue;
    if (!IsActive(iface.Get()) || !IsPresent(iface.Get())) continue;
    RegKey params;
    if (RegOpenKeyExW(iface.Get(), kDeviceParametersSubkey, 0, KEY_READ, params.Put()) !=
        ERROR_SUCCESS)
      continue;
    std::wstring keyName(name, len);
    out.push_back({keyName, std::wstring(kVideoClassKeyPath) + L"\\" + keyName + L"\\" +
                                kDeviceParametersSubkey});
  }
  return out;
}

std::wstring DevicePathFromKeyName(const std::wstring& keyName) {
  // "##?#" stands for "\\?\" in a key name; the reference string "#GLOBAL" becomes "\global".
  std::wstring rest = keyName.rfind(L"##?#", 0) == 0 ? keyName.substr(4) : keyName;
  return L"\\\\?\\" + rest + L"\\global";
}

}  // namespace qel::simdevenum
