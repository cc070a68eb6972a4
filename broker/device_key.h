// The physical camera's device-interface key: finding it, exporting it to a file with the
// registry editor, importing it again and deleting it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

inline constexpr const wchar_t kDeviceClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{6994AD05-93EF-11D0-A3CC-00A0C9223196}";
inline constexpr const wchar_t kDeviceClassKeyFull[] =
    L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
    L"{6994AD05-93EF-11D0-A3CC-00A0C9223196}";
inline constexpr const wchar_t kExportFileName[] = L"usbdev_video.reg";
inline constexpr int kExportAttempts = 10;
inline constexpr DWORD kExportRetryWaitMs = 500;

// The camera whose key the broker exported last and deletes.
struct CurrentCamera {
  std::wstring vid = L"0000";
  std::wstring pid = L"0000";
  std::wstring instance;
};

// The instance text of an interface key name: from just after the first "mi_00#" (position 5
// without one) up to the first "#{6994ad05"; empty when that marker is missing or lies before.
std::wstring InstanceTextFromKeyName(const std::wstring& name);

// 1 when an active interface key whose name holds both texts exists; instance receives its
// instance text (empty when none).
int FindActiveInstance(const std::wstring& vid, const std::wstring& pid, std::wstring& instance);
// The name of the active interface key with these texts and this instance, or empty.
std::wstring FindInterfaceKey(const std::wstring& vid, const std::wstring& pid,
                              const std::wstring& instance);

// <temporary folder>\usbdev_video.reg
std::wstring ExportFilePath();
// regedit.exe in the Windows folder (the system folder when it is not there), by full path.
std::wstring RegistryEditorPath();

// The keys named in a registry file ("[...]" lines, "-" deletions kept with their sign), UTF-16
// with byte-order mark or 8-bit text. False when the file cannot be read or has no known header.
bool ReadRegFileKeys(const std::wstring& path, std::vector<std::wstring>& keys);
// True when the file holds at least one key, every key lies strictly under the class key, none
// is a deletion, and (when given) the key of requiredSubkey is among them.
bool IsImportableExport(const std::wstring& path, const std::wstring& requiredSubkey = L"");

// Deletes HKLM\<path> with all its subkeys, depth first. ERROR_SUCCESS when it is gone.
LSTATUS DeleteKeyTree(const std::wstring& path);

class DeviceKeyKeeper {
 public:
  using EditorRunner = std::function<void(const std::wstring& program,
                                          const std::wstring& parameters, const std::wstring& verb)>;
  DeviceKeyKeeper();

  // For tests: another editor, export file or retry wait.
  void SetEditorRunner(EditorRunner runner) { m_runEditor = std::move(runner); }
  void SetExportPath(std::wstring path) { m_exportPath = std::move(path); }
  void SetRetryWaitMs(DWORD ms) { m_retryWaitMs = ms; }
  const std::wstring& ExportPath() const { return m_exportPath; }

  // Exports the camera's active key to the export file, up to ten editor runs.
  void ExportDeviceKey(const CurrentCamera& camera);
  // Imports the export file silently; only a file that holds nothing but keys under the class key.
  void ImportDeviceKey();
  // Deletes the camera's active key, only while the export file holds a copy of it.
  void DeleteDeviceKey(const CurrentCamera& camera);

 private:
  EditorRunner m_runEditor;
  std::wstring m_exportPath;
  DWORD m_retryWaitMs = kExportRetryWaitMs;
};
