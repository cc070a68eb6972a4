/*
 * Registers and removes simulated capture devices as registry keys under the simulated devices key
 * in HKEY_LOCAL_MACHINE. There is one key per friendly name, holding that name and the simulated
 * source's CLSID.
 */
#include "sim_audio_devices.h"

#include "sim_audio_ids.h"

namespace qel::sim {
namespace {

std::wstring DeviceKey(const std::wstring& friendlyName) {
  // The name is the key's name; a backslash would make it a path.
  std::wstring name = friendlyName;
  for (auto& c : name)
    if (c == L'\\') c = L'_';
  return std::wstring(kSimAudioDevicesKey) + L"\\" + name;
}

bool SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
  // The size counts the terminating null.
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        bytes) == ERROR_SUCCESS;
}

}  // namespace

bool PlugSimAudioDevice(const std::wstring& friendlyName) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, DeviceKey(friendlyName).c_str(), 0, nullptr, 0,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok = SetText(key, L"FriendlyName", friendlyName) &&
                  SetText(key, L"CLSID", kSimAudioClsidText);
  RegCloseKey(key);
  return ok;
}

void UnplugSimAudioDevice(const std::wstring& friendlyName) {
  // The result is ignored, so unplugging an absent device has no visible effect.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, DeviceKey(friendlyName).c_str());
}

}  // namespace qel::sim
