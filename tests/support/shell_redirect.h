// Test-only changes to the current user's shell set-up, undone at scope exit: a
// known folder (My Pictures, My Videos) pointed at a test folder, and picture
// and video files opened by the recording stand-in sim/opener instead of
// whatever the prefix would start.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Points one known folder's "User Shell Folders" entry (and its "Shell Folders"
// copy) at a folder.
class ScopedShellFolder {
 public:
  // csidl: CSIDL_MYPICTURES or CSIDL_MYVIDEO.
  ScopedShellFolder(int csidl, const std::wstring &folder);
  ~ScopedShellFolder();
  ScopedShellFolder(const ScopedShellFolder &) = delete;
  ScopedShellFolder &operator=(const ScopedShellFolder &) = delete;

 private:
  struct Saved {
    std::wstring key;
    std::wstring name;
    bool existed = false;
    DWORD type = REG_SZ;
    std::vector<BYTE> data;
  };
  static void Save(Saved &saved);
  std::vector<Saved> m_saved;
};

// Registers simopener.exe (beside the test executable) as the "open" verb of
// the given extensions (in the classes root: Wine's shell does not look at the
// user's own classes). Each open is one line "open=<file>" (or
// "open-missing=<file>" when the file was not there) in the record file.
class ScopedRecordingOpener {
 public:
  explicit ScopedRecordingOpener(const std::wstring &recordFile,
                                 const std::vector<std::wstring> &extensions = {L".bmp", L".jpg",
                                                                                L".png"});
  ~ScopedRecordingOpener();
  ScopedRecordingOpener(const ScopedRecordingOpener &) = delete;
  ScopedRecordingOpener &operator=(const ScopedRecordingOpener &) = delete;

  // The files opened so far, in order ("open-missing" ones included, marked
  // with a leading '?').
  std::vector<std::wstring> Opened() const;
  // Waits until at least count files were opened, up to timeoutMs; then returns
  // Opened().
  std::vector<std::wstring> WaitForOpened(size_t count, DWORD timeoutMs) const;

 private:
  struct SavedDefault {
    std::wstring extension;
    bool existed = false;
    std::wstring value;
  };
  std::wstring m_record;
  std::vector<SavedDefault> m_saved;
};
