// The physical camera's device-interface key: finding it, exporting it to a file with the
// registry editor, importing it again and deleting it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "export_folder.h"
#include "run_hidden.h"

inline constexpr const wchar_t kDeviceClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{6994AD05-93EF-11D0-A3CC-00A0C9223196}";
inline constexpr const wchar_t kDeviceClassKeyFull[] =
    L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
    L"{6994AD05-93EF-11D0-A3CC-00A0C9223196}";
inline constexpr const wchar_t kExportFileName[] = L"usbdev_video.reg";
inline constexpr int kExportAttempts = 10;
inline constexpr DWORD kExportRetryWaitMs = 500;
// One registry editor run is ended after this; an editor that hangs must not hold the pipe.
inline constexpr DWORD kEditorRunTimeoutMs = 20000;
// All runs of one export together, waits included: below the pipe client's completion wait, so a
// client still sees its command complete.
inline constexpr DWORD kExportTimeBoundMs = 25000;
// The editor writes the export beside the export file under this suffix; only a checked copy
// replaces the export file, so a failed export keeps the last good one.
inline constexpr wchar_t kExportTempSuffix[] = L".new";

// The camera whose key the broker exported last and deletes.
struct CurrentCamera {
  std::wstring vid = L"0000";
  std::wstring pid = L"0000";
  std::wstring instance;
};

// The instance text of an interface key name: from just after the first "mi_00#" (position 5
// without one) up to the first "#{6994ad05"; empty when that marker is missing or lies before.
std::wstring InstanceTextFromKeyName(const std::wstring& name);

// Whether the device an interface key belongs to is present: the device list of the system
// names its DeviceInstance as a present device. Where the system cannot answer, the device's
// key under Enum decides. A key a registry import brought back for an unplugged camera belongs
// to no present device.
bool IsInterfaceDevicePresent(HKEY interfaceKey);

// 1 when an active interface key of a present device whose name holds both texts exists;
// instance receives its instance text (empty when none).
int FindActiveInstance(const std::wstring& vid, const std::wstring& pid, std::wstring& instance);
// The name of the active interface key with these texts and this instance, or empty.
std::wstring FindInterfaceKey(const std::wstring& vid, const std::wstring& pid,
                              const std::wstring& instance);

// regedit.exe in the Windows folder (the system folder when it is not there), by full path.
std::wstring RegistryEditorPath();

// One "[...]" section of a registry file: its key ("-" of a deletion kept) and its other lines,
// trimmed, blank lines left out.
struct RegFileSection {
  std::wstring key;
  std::vector<std::wstring> lines;
};
// The sections of a registry file's bytes, UTF-16 with byte-order mark or 8-bit text. False when
// the text has no known header.
bool ParseRegFileSections(const std::string& bytes, std::vector<RegFileSection>& sections);
// The keys of those sections, in file order.
bool ParseRegFileKeys(const std::string& bytes, std::vector<std::wstring>& keys);
// True when the text holds at least one key, every key lies strictly under the class key, none
// is a deletion, and (when given) the key of requiredSubkey is among them.
bool IsImportableExportText(const std::string& bytes, const std::wstring& requiredSubkey = L"");
// True when the text is importable and holds what an import needs to bring the subkey back
// active: the subkey, its Control subkey and a nonzero ReferenceCount there. An export cut off
// before its end lacks them.
bool IsWholeExportText(const std::string& bytes, const std::wstring& subkey);
// Why the text may not be used: IsImportableExportText fails, or IsWholeExportText when
// requiredSubkey is given; empty when it may.
std::wstring ExportTextProblem(const std::string& bytes, const std::wstring& requiredSubkey = L"");

// Deletes HKLM\<path> with all its subkeys, depth first. ERROR_SUCCESS when it is gone.
LSTATUS DeleteKeyTree(const std::wstring& path);

// How one registry editor run went; only EndedWell output is ever used.
enum class EditorOutcome {
  EndedWell,   // ended by itself with exit code 0
  Failed,      // ended by itself with another exit code
  TimedOut,    // ended at its bound, perhaps in the middle of writing
  NotStarted,  // could not be started
};

class DeviceKeyKeeper {
 public:
  using EditorRunner =
      std::function<EditorOutcome(const std::wstring& program, const std::wstring& parameters,
                                  const std::wstring& verb, DWORD timeoutMs)>;
  DeviceKeyKeeper();
  // The registry editor run through the shell, hidden, within the given time.
  static EditorRunner DefaultEditorRunner();

  // For tests: another editor, export file, retry wait or time bounds.
  void SetEditorRunner(EditorRunner runner) { m_runEditor = std::move(runner); }
  // The export folder is made in parent and recorded under recordKey (HKLM).
  void SetExportFolder(const std::wstring& parent, const std::wstring& recordKey) {
    m_folder = ExportFolder(parent, recordKey);
  }
  ExportFolder& Folder() { return m_folder; }
  void SetRetryWaitMs(DWORD ms) { m_retryWaitMs = ms; }
  void SetTimeBounds(DWORD editorRunMs, DWORD exportMs) {
    m_editorRunMs = editorRunMs;
    m_exportBoundMs = exportMs;
  }
  // The export file in the folder in use, and the editor's output beside it.
  std::wstring ExportPath() const { return m_folder.Path() + L"\\" + m_fileName; }
  std::wstring ExportTempPath() const { return ExportPath() + kExportTempSuffix; }
  // The same two as the registry editor is given them: through the folder's own final path.
  std::wstring EditorExportPath() const { return m_folder.EditorPath(m_fileName); }
  std::wstring EditorTempPath() const { return m_folder.EditorPath(TempName()); }

  // Exports the camera's active key beside the export file, up to ten editor runs within the
  // export's time bound, and replaces the export file with it once it is checked whole. Before
  // each run the broker makes the output file itself, owned by the Administrators, and the editor
  // overwrites it through the folder's final path; only the file of that name in the held folder
  // is read, and it is renamed in that folder. Any failure keeps the previous export file, and
  // the output of a run that did not end well is deleted unread. True when a new export was
  // published.
  bool ExportDeviceKey(const CurrentCamera& camera);
  // Imports the export file silently; only a checked file of the held folder that holds nothing
  // but keys under the class key, held open while the editor reads it, and only when the path
  // the editor is given leads to that very file.
  void ImportDeviceKey();
  // Deletes the camera's active key, only while the export file of the held folder holds a whole
  // copy of it.
  void DeleteDeviceKey(const CurrentCamera& camera);

 private:
  // Makes the empty file the editor is to write the export into, in place of any earlier one.
  bool PrepareEditorOutput();
  // Checks the editor's export beside the export file and moves it into place.
  bool PublishExport(const std::wstring& subkey);
  // The export folder's check before each operation; false, with a trace line, when refused.
  bool FolderUsable(const wchar_t* operation);
  std::wstring TempName() const { return m_fileName + kExportTempSuffix; }

  EditorRunner m_runEditor;
  ExportFolder m_folder;
  std::wstring m_fileName = kExportFileName;
  DWORD m_retryWaitMs = kExportRetryWaitMs;
  DWORD m_editorRunMs = kEditorRunTimeoutMs;
  DWORD m_exportBoundMs = kExportTimeBoundMs;
};
