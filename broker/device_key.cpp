/*
 * Finds the camera's device-interface key under the device class key and keeps a registry-editor
 * export of it, which is checked before it is imported and must exist before the key may be
 * deleted. The lookup helpers enumerate the class key's subkeys, match their names by vid, pid and
 * instance text, and treat a key as active only when its Control\ReferenceCount is nonzero. The
 * parsing helpers turn a .reg file's bytes into sections and decide whether they hold only keys
 * under the class key and a whole copy of one subkey. DeviceKeyKeeper ties these to the export
 * folder, and each of its three operations first asks the folder to check itself.
 */
#include "device_key.h"

#include <cfgmgr32.h>

#include <algorithm>
#include <cwctype>

#include "export_file.h"
#include "trace_log.h"

namespace {

constexpr const wchar_t kInstanceStartMarker[] = L"mi_00#";
constexpr const wchar_t kInstanceEndMarker[] = L"#{6994ad05";
// Start index of the instance text when the start marker is absent.
constexpr size_t kInstanceDefaultStart = 5;

// Owns one HKEY and closes it on destruction or Close; copying is deleted so that no second owner
// closes the same handle.
class RegKey {
 public:
  RegKey() = default;
  ~RegKey() { Close(); }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  HKEY* Out() { return &m_key; }
  HKEY Get() const { return m_key; }
  void Close() {
    if (m_key) RegCloseKey(m_key);
    m_key = nullptr;
  }

 private:
  HKEY m_key = nullptr;
};

bool OpenKey(HKEY parent, const std::wstring& path, REGSAM access, RegKey& key) {
  return RegOpenKeyExW(parent, path.c_str(), 0, access, key.Out()) == ERROR_SUCCESS;
}

// A missing Control key, a missing value or a value whose size is not four bytes all read as 0,
// which every caller treats as an inactive key.
DWORD ReadReferenceCount(HKEY interfaceKey) {
  RegKey control;
  if (!OpenKey(interfaceKey, L"Control", KEY_READ, control)) return 0;
  DWORD value = 0, size = sizeof(value), type = 0;
  if (RegQueryValueExW(control.Get(), L"ReferenceCount", nullptr, &type,
                       reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      size != sizeof(value))
    return 0;
  return value;
}

bool Contains(const std::wstring& text, const std::wstring& part) {
  return text.find(part) != std::wstring::npos;
}

// Calls visit(name, key) for every subkey of the class key that opens, in enumeration order,
// until visit returns true.
template <class Visit>
void ForEachInterfaceKey(Visit visit) {
  RegKey classKey;
  if (!OpenKey(HKEY_LOCAL_MACHINE, kDeviceClassKey, KEY_READ, classKey)) return;
  // A subkey that fails to enumerate or open is skipped and the index still advances; only
  // ERROR_NO_MORE_ITEMS ends the walk.
  for (DWORD index = 0;; ++index) {
    wchar_t name[512];
    DWORD length = 512;
    const LSTATUS status =
        RegEnumKeyExW(classKey.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return;
    if (status != ERROR_SUCCESS) continue;
    RegKey subkey;
    if (!OpenKey(classKey.Get(), name, KEY_READ, subkey)) continue;
    // The length returned by the enumeration excludes the terminator, so the name is built from
    // exactly that many characters.
    if (visit(std::wstring(name, length), subkey.Get())) return;
  }
}

constexpr wchar_t kEnumKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\";

// A directory of that name counts as missing.
bool FileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Upper-cases each character so that key paths and value lines compare case-insensitively.
std::wstring Upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

// An all-blank string trims to empty, which the parser then skips as a blank line.
std::wstring Trim(const std::wstring& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::iswspace(s[b])) ++b;
  while (e > b && std::iswspace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

// Both marker searches are case-sensitive. Example: for "x#mi_00#inst#{6994ad05}" the start marker
// sits at 2, so start is 8; the end marker sits at 12, so the result is "inst".
std::wstring InstanceTextFromKeyName(const std::wstring& name) {
  const size_t marker = name.find(kInstanceStartMarker);
  const size_t start =
      marker == std::wstring::npos ? kInstanceDefaultStart : marker + wcslen(kInstanceStartMarker);
  const size_t end = name.find(kInstanceEndMarker);
  if (end == std::wstring::npos || end < start) return std::wstring();
  return name.substr(start, end - start);
}

bool IsInterfaceDevicePresent(HKEY interfaceKey) {
  wchar_t instance[512] = {};
  // One character is held back from the size so the buffer stays terminated even when the value
  // fills it.
  DWORD size = sizeof(instance) - sizeof(wchar_t), type = 0;
  if (RegQueryValueExW(interfaceKey, L"DeviceInstance", nullptr, &type,
                       reinterpret_cast<BYTE*>(instance), &size) != ERROR_SUCCESS ||
      type != REG_SZ || instance[0] == L'\0')
    return false;
  // Without the phantom flag only a device that is there now is located.
  DEVINST node = 0;
  // Success means present and an unknown or invalid id means absent; any other answer from the
  // device list falls through to whether the device's key under Enum opens.
  switch (CM_Locate_DevNodeW(&node, instance, CM_LOCATE_DEVNODE_NORMAL)) {
    case CR_SUCCESS:
      return true;
    case CR_NO_SUCH_DEVNODE:
    case CR_INVALID_DEVICE_ID:
      return false;
    default:
      break;
  }
  RegKey device;
  return OpenKey(HKEY_LOCAL_MACHINE, std::wstring(kEnumKey) + instance, KEY_READ, device);
}

// Returns at the first match in enumeration order. Names are matched by plain substring, and a key
// needs a nonzero ReferenceCount and a present device to count.
int FindActiveInstance(const std::wstring& vid, const std::wstring& pid, std::wstring& instance) {
  instance.clear();
  int found = 0;
  ForEachInterfaceKey([&](const std::wstring& name, HKEY key) {
    if (!Contains(name, vid) || !Contains(name, pid) || ReadReferenceCount(key) == 0 ||
        !IsInterfaceDevicePresent(key))
      return false;
    instance = InstanceTextFromKeyName(name);
    found = 1;
    return true;
  });
  return found;
}

// Unlike FindActiveInstance, this does not ask whether the device is present. The instance text
// must match exactly, so an empty instance matches a name whose instance text is empty, including
// one lacking the end marker.
std::wstring FindInterfaceKey(const std::wstring& vid, const std::wstring& pid,
                              const std::wstring& instance) {
  std::wstring found;
  ForEachInterfaceKey([&](const std::wstring& name, HKEY key) {
    if (!Contains(name, vid) || !Contains(name, pid)) return false;
    if (InstanceTextFromKeyName(name) != instance || ReadReferenceCount(key) == 0) return false;
    found = name;
    return true;
  });
  return found;
}

std::wstring RegistryEditorPath() {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH);
  // A length of MAX_PATH or more means the buffer was too small, so that folder is not used.
  if (length > 0 && length < MAX_PATH) {
    std::wstring path = std::wstring(folder, length) + L"\\regedit.exe";
    if (FileExists(path)) return path;
  }
  length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  // The system folder's path is returned without checking that the file exists there.
  return std::wstring(folder, length) + L"\\regedit.exe";
}

bool ParseRegFileSections(const std::string& bytes, std::vector<RegFileSection>& sections) {
  sections.clear();
  std::wstring text;
  // With the FF FE mark, the bytes are read as little-endian UTF-16 pairs and an odd trailing byte
  // is dropped.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                   static_cast<unsigned char>(bytes[i + 1]) << 8);
  } else {
    // Key names of the class key are plain ASCII; other bytes only need to survive as themselves.
    for (unsigned char c : bytes) text += static_cast<wchar_t>(c);
  }

  bool header = false;
  size_t start = 0;
  while (start < text.size()) {
    // Splitting on either CR or LF turns CRLF into one real line and one empty line, and the empty
    // one is skipped below.
    size_t end = text.find_first_of(L"\r\n", start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (!header) {
      // Only the first non-blank line can be the header; anything else there fails the parse
      // before any section is recorded.
      if (line != L"REGEDIT4" && line != L"Windows Registry Editor Version 5.00") return false;
      header = true;
      continue;
    }
    if (line.front() == L'[') {
      // The key runs to the last ']' on the line; "[A]" gives "A", and a line without ']' keeps
      // everything after '['.
      const size_t close = line.rfind(L']');
      sections.push_back(
          {close == std::wstring::npos ? line.substr(1) : line.substr(1, close - 1), {}});
    } else if (!sections.empty()) {
      sections.back().lines.push_back(line);
    }
  }
  // Blank or empty input never sees a header and so returns false.
  return header;
}

bool ParseRegFileKeys(const std::string& bytes, std::vector<std::wstring>& keys) {
  keys.clear();
  std::vector<RegFileSection> sections;
  const bool parsed = ParseRegFileSections(bytes, sections);
  // The keys are moved out because the sections are discarded afterwards.
  for (RegFileSection& section : sections) keys.push_back(std::move(section.key));
  return parsed;
}

bool IsImportableExportText(const std::string& bytes, const std::wstring& requiredSubkey) {
  std::vector<std::wstring> keys;
  if (!ParseRegFileKeys(bytes, keys) || keys.empty()) return false;
  // Comparisons use upper-cased full paths ending in a backslash, so the class key itself is
  // rejected by the size test below, while keys beneath it of any depth pass.
  const std::wstring prefix = Upper(std::wstring(kDeviceClassKeyFull) + L"\\");
  const std::wstring required =
      requiredSubkey.empty() ? std::wstring() : prefix + Upper(requiredSubkey);
  // With no required subkey the requirement counts as already met.
  bool requiredFound = required.empty();
  for (const std::wstring& key : keys) {
    const std::wstring upper = Upper(key);
    // A deletion line ("[-...]") or any key outside the class key makes the whole file unusable.
    if (upper.size() <= prefix.size() || upper.compare(0, prefix.size(), prefix) != 0) return false;
    if (!required.empty() && upper == required) requiredFound = true;
  }
  return requiredFound;
}

namespace {

// "ReferenceCount"=dword:<8 hex digits>, not all zero, as the editor writes a DWORD value.
bool IsNonzeroReferenceCountLine(const std::wstring& line) {
  const std::wstring prefix = L"\"REFERENCECOUNT\"=DWORD:";
  const std::wstring upper = Upper(line);
  if (upper.size() != prefix.size() + 8 || upper.compare(0, prefix.size(), prefix) != 0)
    return false;
  bool nonzero = false;
  for (size_t i = prefix.size(); i < upper.size(); ++i) {
    if (!std::iswxdigit(upper[i])) return false;
    nonzero = nonzero || upper[i] != L'0';
  }
  return nonzero;
}

}  // namespace

// The text is parsed a second time here to reach the section lines that the key list leaves out.
bool IsWholeExportText(const std::string& bytes, const std::wstring& subkey) {
  if (subkey.empty() || !IsImportableExportText(bytes, subkey)) return false;
  std::vector<RegFileSection> sections;
  if (!ParseRegFileSections(bytes, sections)) return false;
  const std::wstring control =
      Upper(std::wstring(kDeviceClassKeyFull) + L"\\" + subkey + L"\\Control");
  // Every section whose key equals the Control key is searched, so a duplicate section can supply
  // the nonzero count.
  for (const RegFileSection& section : sections) {
    if (Upper(section.key) != control) continue;
    for (const std::wstring& line : section.lines)
      if (IsNonzeroReferenceCountLine(line)) return true;
  }
  return false;
}

std::wstring ExportTextProblem(const std::string& bytes, const std::wstring& requiredSubkey) {
  // The importability test is reported first, so a text failing both checks yields "it holds other
  // keys".
  if (!IsImportableExportText(bytes, requiredSubkey)) return L"it holds other keys";
  if (!requiredSubkey.empty() && !IsWholeExportText(bytes, requiredSubkey))
    return L"it is not a whole export of the key";
  return std::wstring();
}

LSTATUS DeleteKeyTree(const std::wstring& path) {
  RegKey key;
  LSTATUS status =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WRITE, key.Out());
  if (status != ERROR_SUCCESS) return status;
  // Index 0 is enumerated each time because deleting a child shifts the remaining ones down. Any
  // enumeration failure, including no more items, ends the loop.
  for (;;) {
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key.Get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    status = DeleteKeyTree(path + L"\\" + std::wstring(name, length));
    // The first child that fails stops the walk, and children already deleted stay deleted.
    if (status != ERROR_SUCCESS) return status;
  }
  // The handle is released before the key itself is deleted by path.
  key.Close();
  return RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

DeviceKeyKeeper::DeviceKeyKeeper()
    : m_runEditor(DefaultEditorRunner()), m_folder(DefaultExportParentPath()) {}

bool DeviceKeyKeeper::FolderUsable(const wchar_t* operation) {
  std::wstring problem;
  if (m_folder.CheckBeforeUse(problem)) return true;
  // When the folder has not yet been taken, the trace line shows a placeholder in place of its
  // empty path.
  TraceLog(L"%ls: the export folder %ls is refused: %ls", operation,
           m_folder.Path().empty() ? L"(none taken yet)" : m_folder.Path().c_str(),
           problem.c_str());
  return false;
}

DeviceKeyKeeper::EditorRunner DeviceKeyKeeper::DefaultEditorRunner() {
  return [](const std::wstring& program, const std::wstring& parameters, const std::wstring& verb,
            DWORD timeoutMs) {
    DWORD exitCode = 0;
    // Only an exit code of 0 after the editor ended by itself counts as EndedWell.
    switch (RunHiddenAndWait(program, parameters, verb, timeoutMs, &exitCode)) {
      case RunResult::Ended:
        return exitCode == 0 ? EditorOutcome::EndedWell : EditorOutcome::Failed;
      case RunResult::TimedOut:
        return EditorOutcome::TimedOut;
      case RunResult::NotStarted:
        break;
    }
    return EditorOutcome::NotStarted;
  };
}

bool DeviceKeyKeeper::ExportDeviceKey(const CurrentCamera& camera) {
  const std::wstring subkey = FindInterfaceKey(camera.vid, camera.pid, camera.instance);
  // The export is skipped when no active key matches the camera; presence of the device is not
  // required.
  if (subkey.empty() || !FolderUsable(L"ExportDeviceKey")) return false;
  const std::wstring tempName = TempName();
  // The editor writes by path; the folder's final path has no link in it that anyone could
  // retarget, and what it wrote is read only from the held folder.
  const std::wstring parameters = L"/e:a " + Quoted(EditorTempPath()) + L" " +
                                  Quoted(std::wstring(kDeviceClassKeyFull) + L"\\" + subkey);
  const std::wstring editor = RegistryEditorPath();
  const std::wstring verb = ElevationVerb();
  // Example: with a 25000 ms bound and 20000 ms per run, a run that times out is followed by a 500
  // ms wait, and the second run then gets at most 4500 ms.
  const ULONGLONG deadline = GetTickCount64() + m_exportBoundMs;
  const auto remaining = [deadline]() -> DWORD {
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
  };
  int runs = 0;
  bool written = false;
  // The loop ends after kExportAttempts runs or as soon as no time remains; a run never gets more
  // time than is left.
  while (runs < kExportAttempts && remaining() > 0) {
    // A failure to prepare the output ends the whole export, not just this run.
    if (!PrepareEditorOutput()) return false;
    ++runs;
    const EditorOutcome outcome =
        m_runEditor(editor, parameters, verb, std::min(m_editorRunMs, remaining()));
    if (outcome != EditorOutcome::EndedWell) {
      // An editor ended at its bound may have written half the key: its output is never used.
      TraceLog(L"ExportDeviceKey: run %d of the registry editor %ls; its output is dropped", runs,
               outcome == EditorOutcome::TimedOut ? L"did not end in time"
               : outcome == EditorOutcome::Failed ? L"failed"
                                                  : L"could not be started");
      m_folder.RemoveFile(tempName);
    }
    // The file made for it is there from the start: only what the editor wrote into it counts.
    written = outcome == EditorOutcome::EndedWell && m_folder.HasFileWithData(tempName);
    // No wait follows the last permitted run.
    if (written || runs == kExportAttempts) break;
    Sleep(std::min(m_retryWaitMs, remaining()));
  }
  if (!written) {
    TraceLog(L"ExportDeviceKey: no export after %d runs in %lu ms, export file kept", runs,
             m_exportBoundMs);
    // Only the editor's output is removed; the previously published export file is left in place.
    m_folder.RemoveFile(tempName);
    return false;
  }
  return PublishExport(subkey);
}

bool DeviceKeyKeeper::PrepareEditorOutput() {
  const std::wstring tempName = TempName();
  if (!m_folder.RemoveFile(tempName)) {
    TraceLog(L"ExportDeviceKey: %ls cannot be cleared, export file kept", ExportTempPath().c_str());
    return false;
  }
  // The editor overwrites this file in place, which keeps its owner and access list: a file the
  // editor made itself would be owned by the user under the "object creator" owner policy, and the
  // check after the run refuses that.
  std::wstring problem;
  if (!m_folder.MakeFile(tempName, problem)) {
    TraceLog(L"ExportDeviceKey: %ls: %ls; export file kept", ExportTempPath().c_str(),
             problem.c_str());
    return false;
  }
  return true;
}

bool DeviceKeyKeeper::PublishExport(const std::wstring& subkey) {
  const std::wstring temp = ExportTempPath();
  HeldExportFile file;
  std::wstring problem;
  // The output is reopened through the held folder for publishing; a refused file is closed before
  // it is removed by name.
  if (m_folder.OpenFile(TempName(), HeldExportFile::Purpose::Publish, file, problem) !=
      HeldExportFile::OpenResult::Opened) {
    TraceLog(L"ExportDeviceKey: %ls refused: %ls; export file kept", temp.c_str(), problem.c_str());
    file.Close();
    m_folder.RemoveFile(TempName());
    return false;
  }
  // The editor's exit code alone is not trusted: the bytes read from the held file must still form
  // a whole export of this subkey.
  if (!IsWholeExportText(file.Bytes(), subkey)) {
    TraceLog(L"ExportDeviceKey: %ls is not a whole export of %ls alone; export file kept",
             temp.c_str(), subkey.c_str());
    file.Delete();
    return false;
  }
  // The rename within the folder's handle is the only step that replaces the published export
  // file.
  if (!file.RenameTo(m_folder.Handle(), m_fileName)) {
    TraceLog(L"ExportDeviceKey: %ls cannot replace %ls (%lu); export file kept", temp.c_str(),
             ExportPath().c_str(), GetLastError());
    file.Delete();
    return false;
  }
  return true;
}

void DeviceKeyKeeper::ImportDeviceKey() {
  // Nothing is reported to the caller: every refusal and editor failure leaves only a trace line.
  if (!FolderUsable(L"ImportDeviceKey")) return;
  const std::wstring exportPath = ExportPath();
  HeldExportFile file;
  std::wstring problem;
  switch (m_folder.OpenFile(m_fileName, HeldExportFile::Purpose::Read, file, problem)) {
    case HeldExportFile::OpenResult::Missing:
      // A missing export file means there is nothing to import and is not traced.
      return;
    case HeldExportFile::OpenResult::Refused:
      TraceLog(L"ImportDeviceKey: %ls refused: %ls; not imported", exportPath.c_str(),
               problem.c_str());
      return;
    case HeldExportFile::OpenResult::Opened:
      break;
  }
  // Only the class-key test is made here, with no required subkey and no whole-export test.
  if (!IsImportableExportText(file.Bytes())) {
    TraceLog(L"ImportDeviceKey: %ls holds keys outside the class key, not imported",
             exportPath.c_str());
    return;
  }
  // The editor opens by path: that path must lead to the file checked, and is held to it.
  const std::wstring editorPath = EditorExportPath();
  if (!file.IsReachedBy(editorPath)) {
    TraceLog(L"ImportDeviceKey: %ls does not lead to the checked export; not imported",
             editorPath.c_str());
    return;
  }
  // The file stays held through the run: the editor reads the bytes that were checked.
  const EditorOutcome result = m_runEditor(RegistryEditorPath(), L"/s " + Quoted(editorPath),
                                           ElevationVerb(), m_editorRunMs);
  // An editor that ends well leaves no trace line.
  if (result == EditorOutcome::TimedOut)
    TraceLog(L"ImportDeviceKey: the registry editor did not end within %lu ms; import failed",
             m_editorRunMs);
  else if (result == EditorOutcome::NotStarted)
    TraceLog(L"ImportDeviceKey: the registry editor could not be started; import failed");
  else if (result == EditorOutcome::Failed)
    TraceLog(L"ImportDeviceKey: the registry editor failed; import failed");
}

void DeviceKeyKeeper::DeleteDeviceKey(const CurrentCamera& camera) {
  const std::wstring subkey = FindInterfaceKey(camera.vid, camera.pid, camera.instance);
  // Deletion needs both an active key for the camera and a folder that passes its check.
  if (subkey.empty() || !FolderUsable(L"DeleteDeviceKey")) return;
  HeldExportFile file;
  std::wstring problem;
  const auto opened = m_folder.OpenFile(m_fileName, HeldExportFile::Purpose::Read, file, problem);
  // A refused open leaves the problem text that OpenFile set, so it too blocks the deletion.
  if (opened == HeldExportFile::OpenResult::Missing) problem = L"it does not exist";
  if (opened == HeldExportFile::OpenResult::Opened)
    problem = ExportTextProblem(file.Bytes(), subkey);
  if (!problem.empty()) {
    TraceLog(L"DeleteDeviceKey: no whole export of %ls (%ls), key kept", subkey.c_str(),
             problem.c_str());
    return;
  }
  // The path is relative to HKLM, while the file checks use the full HKEY_LOCAL_MACHINE form of
  // the same key; the status of the deletion is not checked.
  DeleteKeyTree(std::wstring(kDeviceClassKey) + L"\\" + subkey);
}
