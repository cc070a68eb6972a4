/*
 * Simulates a USB camera's arrival and removal by writing and deleting the registry keys Windows
 * keeps for it. Every key name and path is derived from a SimDeviceId: lower-case ids go in the
 * interface key name and device path, upper-case ones in the Enum\USB hardware key. PlugSimDevice
 * writes the interface key tree and the Enum key, and UnplugSimDevice deletes them.
 * SetSimDeviceActive flips Control\ReferenceCount, and the Announce functions broadcast the window
 * messages that tell listeners to look again.
 */
#include "sim_device.h"

#include <windows.h>

namespace {

constexpr const wchar_t kEnumUsbKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\USB";
constexpr const wchar_t kInterfaceGuidLower[] = L"{6994ad05-93ef-11d0-a3cc-00a0c9223196}";

// Closes its key on scope exit and cannot be copied, so a handle is never closed twice.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (m_key) RegCloseKey(m_key);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* Out() { return &m_key; }
  HKEY Get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

std::wstring Upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(towupper(c));
  return s;
}

// The device's hardware part in the device path: usb#vid_1234&pid_5678&mi_00#<instance>
std::wstring PathBody(const SimDeviceId& id) {
  // With the defaults it gives usb#vid_1234&pid_5678&mi_00#7&1a2b3c4d&0&0000#{6994ad05-...}; the
  // instance part is used as given, not lower-cased.
  return L"usb#vid_" + Lower(id.vid) + L"&pid_" + Lower(id.pid) + L"&mi_00#" + id.instance + L"#" +
         kInterfaceGuidLower;
}

std::wstring HardwareKeyName(const SimDeviceId& id) {
  // Upper-cases vid and pid, so vid "0c45" gives VID_0C45&PID_...&MI_00.
  return L"VID_" + Upper(id.vid) + L"&PID_" + Upper(id.pid) + L"&MI_00";
}

bool CreateKey(const std::wstring& path, Key& key) {
  // Opens the key when it already exists, so plugging a plugged device rewrites its values in
  // place.
  return RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, key.Out(), nullptr) == ERROR_SUCCESS;
}

bool SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool SetDword(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof(value)) == ERROR_SUCCESS;
}

bool SetMultiText(HKEY key, const wchar_t* name, const std::wstring& first) {
  std::wstring list = first;
  list.push_back(L'\0');
  list.push_back(L'\0');
  // Two nulls: one ends the single string, one ends the list; "abc" becomes 5 characters, 10
  // bytes.
  return RegSetValueExW(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.c_str()),
                        static_cast<DWORD>(list.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool KeyExists(const std::wstring& path) {
  Key key;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.Out()) == ERROR_SUCCESS;
}

bool DeleteTree(const std::wstring& path) {
  // Removes the key itself as well as everything below it.
  const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
  // A key that is already gone counts as deleted, so unplugging twice succeeds.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool HasSubkeys(const std::wstring& path) {
  Key key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS)
    return false;
  DWORD subkeys = 0;
  RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr);
  return subkeys != 0;
}

}  // namespace

std::wstring SimInterfaceKeyName(const SimDeviceId& id) { return L"##?#" + PathBody(id); }

std::wstring SimDevicePath(const SimDeviceId& id) { return L"\\\\?\\" + PathBody(id) + L"\\global"; }

std::wstring SimInterfaceKeyPath(const SimDeviceId& id) {
  return std::wstring(kVideoClassKey) + L"\\" + SimInterfaceKeyName(id);
}

std::wstring SimEnumKeyPath(const SimDeviceId& id) {
  return std::wstring(kEnumUsbKey) + L"\\" + HardwareKeyName(id) + L"\\" + id.instance;
}

std::wstring SimDeviceInstanceId(const SimDeviceId& id) {
  return L"USB\\" + HardwareKeyName(id) + L"\\" + id.instance;
}

bool PlugSimDevice(const SimDeviceId& id) {
  const std::wstring clsid = id.clsid.empty() ? std::wstring(kSimCameraClsidText) : id.clsid;
  const std::wstring interfacePath = SimInterfaceKeyPath(id);
  bool ok = true;
  {
    Key key;
    // Each block closes its handle at the brace. Once ok is false, the && chain skips every later
    // key, and keys already written stay.
    ok = CreateKey(interfacePath, key) && SetText(key.Get(), L"DeviceInstance", SimDeviceInstanceId(id));
  }
  {
    Key control;
    ok = ok && CreateKey(interfacePath + L"\\Control", control) &&
         SetDword(control.Get(), L"ReferenceCount", 1);
  }
  {
    Key global;
    ok = ok && CreateKey(interfacePath + L"\\#GLOBAL", global) &&
         SetText(global.Get(), L"SymbolicLink", SimDevicePath(id));
  }
  {
    Key params;
    ok = ok && CreateKey(interfacePath + L"\\#GLOBAL\\Device Parameters", params) &&
         SetText(params.Get(), L"FriendlyName", id.friendlyName) &&
         SetText(params.Get(), L"CLSID", clsid) &&
         SetText(params.Get(), L"DevicePath", SimDevicePath(id));
  }
  {
    Key device;
    ok = ok && CreateKey(SimEnumKeyPath(id), device) &&
         SetText(device.Get(), L"DeviceDesc", id.friendlyName) &&
         SetText(device.Get(), L"FriendlyName", id.friendlyName) &&
         SetText(device.Get(), L"ClassGUID", kImageClassGuidText) &&
         (id.service.empty() || SetText(device.Get(), L"Service", id.service)) &&
         (id.hardwareId.empty() || SetMultiText(device.Get(), L"HardwareID", id.hardwareId));
  }
  return ok;
}

bool UnplugSimDevice(const SimDeviceId& id) {
  bool ok = DeleteTree(SimInterfaceKeyPath(id));
  // The Enum delete runs before the &&, so it happens even when the interface delete failed.
  ok = DeleteTree(SimEnumKeyPath(id)) && ok;
  // The hardware-id key goes with its last instance, as when the device is removed for good.
  const std::wstring hardwarePath = std::wstring(kEnumUsbKey) + L"\\" + HardwareKeyName(id);
  // Its own result is ignored; the return covers only the two instance keys.
  if (KeyExists(hardwarePath) && !HasSubkeys(hardwarePath)) DeleteTree(hardwarePath);
  return ok && !KeyExists(SimInterfaceKeyPath(id)) && !KeyExists(SimEnumKeyPath(id));
}

bool SetSimDeviceActive(const SimDeviceId& id, bool active) {
  // Checked first because CreateKey would otherwise create a bare interface key for a device that
  // was never plugged.
  if (!IsSimDevicePlugged(id)) return false;
  Key control;
  return CreateKey(SimInterfaceKeyPath(id) + L"\\Control", control) &&
         SetDword(control.Get(), L"ReferenceCount", active ? 1 : 0);
}

bool IsSimDevicePlugged(const SimDeviceId& id) { return KeyExists(SimInterfaceKeyPath(id)); }

bool IsSimDeviceActive(const SimDeviceId& id) {
  Key control;
  const std::wstring path = SimInterfaceKeyPath(id) + L"\\Control";
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, control.Out()) != ERROR_SUCCESS)
    return false;
  DWORD value = 0, size = sizeof(value), type = 0;
  if (RegQueryValueExW(control.Get(), L"ReferenceCount", nullptr, &type,
                       reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
    return false;
  // An unplugged device has no Control key, so it reads as not active.
  return type == REG_DWORD && value != 0;
}

namespace {
void Broadcast(UINT message, WPARAM wParam) {
  DWORD_PTR result = 0;
  // Waits up to 5000 ms per window and skips hung ones, so a stuck window cannot block the caller;
  // replies are ignored.
  SendMessageTimeoutW(HWND_BROADCAST, message, wParam, 0, SMTO_ABORTIFHUNG | SMTO_NORMAL, 5000, &result);
}
}  // namespace

void AnnounceDeviceChange() { Broadcast(WM_DEVICECHANGE, 0x0007 /* DBT_DEVNODES_CHANGED */); }
void AnnounceResume() { Broadcast(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC); }
