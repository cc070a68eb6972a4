/*
 * Lists the subkeys of the simulated audio devices key. Each becomes a device key carrying the
 * subkey name and its full path under HKEY_LOCAL_MACHINE. Also builds the display names of their
 * monikers.
 */
#include "audio_device_keys.h"

#include "reg_key.h"
#include "sim_audio_ids.h"

using qel::standin::RegKey;

namespace qel::simdevenum {

std::vector<VideoInterfaceKey> ListSimAudioDevices() {
  std::vector<VideoInterfaceKey> out;
  RegKey root;
  // A missing or unreadable root key gives an empty list rather than an error.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, qel::sim::kSimAudioDevicesKey, 0, KEY_READ, root.Put()) !=
      ERROR_SUCCESS)
    return out;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];  // registry key names are at most 255 characters
    DWORD len = ARRAYSIZE(name);
    LONG rc = RegEnumKeyExW(root.Get(), i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    // A failure at one index skips that entry; only ERROR_NO_MORE_ITEMS ends the list.
    if (rc != ERROR_SUCCESS) continue;
    std::wstring keyName(name, len);
    out.push_back({keyName, std::wstring(qel::sim::kSimAudioDevicesKey) + L"\\" + keyName});
  }
  return out;
}

std::wstring AudioDisplayName(const std::wstring& keyName) {
  return L"@device:sw:{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\" + keyName;
}

}  // namespace qel::simdevenum
