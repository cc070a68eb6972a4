// The registry editor stand-in: in the test prefix only, it takes the place of
// the Windows folder's regedit.exe and either hangs (while the test asks it to)
// or runs the real editor, kept beside it under another name, with the same
// arguments and returns its exit code.
#pragma once

#include <windows.h>

#include <string>

// HKLM key of the stand-in's settings: "Hang" (DWORD, nonzero: wait until
// released) and "Runs" (DWORD, counted up by every start).
inline constexpr wchar_t kSimRegeditParentKey[] = L"SOFTWARE\\QelSim";
inline constexpr wchar_t kSimRegeditKey[] = L"SOFTWARE\\QelSim\\RegistryEditor";
inline constexpr wchar_t kSimRegeditHangValue[] = L"Hang";
inline constexpr wchar_t kSimRegeditRunsValue[] = L"Runs";
// "CutExport" (DWORD, nonzero): an export ("/e..." "<file>" "<key>") writes the file's header and
// the key's line, as an editor does before its values, and then hangs until released.
inline constexpr wchar_t kSimRegeditCutExportValue[] = L"CutExport";
// A hanging stand-in waits for this manual-reset event, so a test can always
// end it.
inline constexpr wchar_t kSimRegeditReleaseEvent[] = L"QelSimRegistryEditorRelease";
// The real editor's name while the stand-in is in place.
inline constexpr wchar_t kRealRegeditName[] = L"regedit_real.exe";
inline constexpr DWORD kSimRegeditReleasedExit = 3;
inline constexpr DWORD kSimRegeditNoRealEditorExit = 2;

// Puts the stand-in in place for its lifetime and always puts the real editor
// back.
class RegistryEditorStandIn {
 public:
  explicit RegistryEditorStandIn(const std::wstring& standInExe);
  ~RegistryEditorStandIn();
  RegistryEditorStandIn(const RegistryEditorStandIn&) = delete;
  RegistryEditorStandIn& operator=(const RegistryEditorStandIn&) = delete;

  bool Installed() const { return m_installed; }
  void SetHang(bool hang);
  void SetCutExport(bool cut);
  DWORD Runs() const;
  void ResetRuns();

  // Puts the real editor back when an earlier run left the stand-in in place.
  static bool RestoreRealEditor();

 private:
  HANDLE m_release = nullptr;
  bool m_installed = false;
};
