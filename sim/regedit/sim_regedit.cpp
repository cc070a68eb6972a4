/*
 * Swaps the Windows folder's regedit.exe for a given program and back, and steers that program
 * through DWORD values under HKLM that it reads at each start. The constructor first undoes any
 * swap an earlier run left behind, zeroes the settings, keeps the real editor as kRealRegeditName,
 * and only then overwrites regedit.exe. The destructor releases any waiting copy, restores the
 * editor and deletes the settings keys. SetHang and SetCutExport share one manual-reset release
 * event with every running copy.
 */
#include "sim_regedit.h"

namespace {

std::wstring WindowsFile(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH);
  // An empty result makes RestoreRealEditor report failure.
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return std::wstring(folder, length) + L"\\" + name;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void WriteValue(const wchar_t* name, DWORD value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSimRegeditKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

// An ending editor may still hold its image for a moment: a few tries.
constexpr int kFileTries = 100;
// 100 tries at 100 ms each give a file up to about ten seconds.
constexpr DWORD kFileRetryMs = 100;

bool CopyWithRetries(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 0; attempt < kFileTries; ++attempt) {
    if (CopyFileW(from.c_str(), to.c_str(), FALSE)) return true;
    Sleep(kFileRetryMs);
  }
  return false;
}

bool DeleteWithRetries(const std::wstring& path) {
  for (int attempt = 0; attempt < kFileTries; ++attempt) {
    // A file that is already gone counts as deleted, so a repeated restore still succeeds.
    if (DeleteFileW(path.c_str()) || !Exists(path)) return true;
    Sleep(kFileRetryMs);
  }
  return false;
}

}  // namespace

RegistryEditorStandIn::RegistryEditorStandIn(const std::wstring& standInExe)
    : m_release(CreateEventW(nullptr, TRUE, FALSE, kSimRegeditReleaseEvent)) {
  if (!RestoreRealEditor() || !m_release) return;
  WriteValue(kSimRegeditHangValue, 0);
  WriteValue(kSimRegeditCutExportValue, 0);
  WriteValue(kSimRegeditRunsValue, 0);
  const std::wstring editor = WindowsFile(L"regedit.exe");
  const std::wstring kept = WindowsFile(kRealRegeditName);
  // If the real editor cannot be kept, regedit.exe is left untouched and m_installed stays false.
  if (!CopyFileW(editor.c_str(), kept.c_str(), FALSE)) return;
  m_installed = CopyFileW(standInExe.c_str(), editor.c_str(), FALSE) != FALSE;
  if (!m_installed) RestoreRealEditor();
}

RegistryEditorStandIn::~RegistryEditorStandIn() {
  WriteValue(kSimRegeditHangValue, 0);
  WriteValue(kSimRegeditCutExportValue, 0);
  // Releasing first lets hanging copies end before the editor is copied back over their image.
  if (m_release) SetEvent(m_release);
  RestoreRealEditor();
  // RegDeleteKeyW removes only keys without subkeys, so the child key goes first.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSimRegeditKey);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSimRegeditParentKey);  // only when nothing else is in it
  if (m_release) CloseHandle(m_release);
}

void RegistryEditorStandIn::SetHang(bool hang) {
  // Resetting before the write makes a start that reads the new nonzero value wait, instead of
  // finding the event still set from an earlier release.
  if (m_release) ResetEvent(m_release);
  WriteValue(kSimRegeditHangValue, hang ? 1 : 0);
  if (!hang && m_release) SetEvent(m_release);
}

void RegistryEditorStandIn::SetCutExport(bool cut) {
  if (m_release) ResetEvent(m_release);
  WriteValue(kSimRegeditCutExportValue, cut ? 1 : 0);
  if (!cut && m_release) SetEvent(m_release);
}

DWORD RegistryEditorStandIn::Runs() const {
  DWORD value = 0, size = sizeof(value);
  RegGetValueW(HKEY_LOCAL_MACHINE, kSimRegeditKey, kSimRegeditRunsValue, RRF_RT_REG_DWORD, nullptr,
               &value, &size);
  // If the key or value is missing, the result stays 0.
  return value;
}

void RegistryEditorStandIn::ResetRuns() { WriteValue(kSimRegeditRunsValue, 0); }

bool RegistryEditorStandIn::RestoreRealEditor() {
  const std::wstring kept = WindowsFile(kRealRegeditName);
  if (kept.empty()) return false;
  // With no kept copy, the real editor is already in place.
  if (!Exists(kept)) return true;
  // Copying before deleting means a failed copy leaves the kept editor for the next try.
  if (!CopyWithRetries(kept, WindowsFile(L"regedit.exe"))) return false;
  return DeleteWithRetries(kept);
}
