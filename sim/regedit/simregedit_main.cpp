// simregedit.exe: the registry editor stand-in (see sim_regedit.h).
#include <windows.h>

#include <string>

#include "sim_regedit.h"

namespace {

// A missing key, a missing value or a non-DWORD value all read as 0, so each setting defaults to
// off.
DWORD ReadValue(const wchar_t* name) {
  DWORD value = 0, size = sizeof(value);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kSimRegeditKey, name, RRF_RT_REG_DWORD, nullptr, &value,
                   &size) != ERROR_SUCCESS)
    return 0;
  return value;
}

void CountRun() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSimRegeditKey, 0, nullptr, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  // On the first start Runs is missing, so this reads 0 and writes 1.
  DWORD runs = ReadValue(kSimRegeditRunsValue) + 1;
  RegSetValueExW(key, kSimRegeditRunsValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&runs),
                 sizeof(runs));
  RegCloseKey(key);
}

// The command line after the program's own name, as it was given.
std::wstring Arguments() {
  const wchar_t* p = GetCommandLineW();
  // A quoted name ends at the next quote and an unquoted one at the first blank. Every blank after
  // the name is then skipped, where SimParameterText skips only one.
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p) ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self(path, length);
  // Once this program sits in place of regedit.exe, this is the Windows folder, where the real
  // editor was kept.
  return self.substr(0, self.find_last_of(L'\\') + 1);
}

int HangUntilReleased() {
  // This opens the event if the test created it, and otherwise makes a new one that is not set.
  // Because the event is manual-reset, one SetEvent wakes every waiting copy.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, kSimRegeditReleaseEvent);
  WaitForSingleObject(release, INFINITE);
  return static_cast<int>(kSimRegeditReleasedExit);
}

// For "/e:a <file> <key>": the header and the key's line, written and flushed, then the hang.
int CutExport(int argc, wchar_t** argv) {
  // _wcsnicmp compares only the first two characters, ignoring case, so "/E:a" and "/e" both count
  // as an export. Any other call just hangs.
  if (argc < 4 || _wcsnicmp(argv[1], L"/e", 2) != 0) return HangUntilReleased();
  HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    std::string text = "REGEDIT4\r\n\r\n[";
    // Each UTF-16 unit is cast to one byte; an ASCII key name such as HKEY_CURRENT_USER\Software
    // comes through unchanged.
    for (const wchar_t* c = argv[3]; *c; ++c) text += static_cast<char>(*c);
    text += "]\r\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    // Flushing before the hang lets a test read the partial export while this process still waits.
    FlushFileBuffers(file);
    CloseHandle(file);
  }
  return HangUntilReleased();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The run is counted before anything else, so hanging starts and failed launches are counted
  // too.
  CountRun();
  // CutExport is checked before Hang, so it takes precedence when both are set.
  if (ReadValue(kSimRegeditCutExportValue)) return CutExport(argc, argv);
  if (ReadValue(kSimRegeditHangValue)) return HangUntilReleased();
  const std::wstring real = OwnFolder() + kRealRegeditName;
  // CreateProcessW may write into the command line, so a mutable buffer is passed. The real
  // editor's path is quoted in case it contains blanks.
  std::wstring commandLine = L"\"" + real + L"\" " + Arguments();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(real.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info))
    return static_cast<int>(kSimRegeditNoRealEditorExit);
  CloseHandle(info.hThread);
  // There is no time limit; the real editor's exit code becomes this program's own.
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  return static_cast<int>(code);
}
