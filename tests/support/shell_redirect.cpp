/*
 * Makes test-scoped registry changes and undoes them in the destructors. ScopedShellFolder writes
 * a folder path into both Explorer shell-folder keys under HKEY_CURRENT_USER for each value name
 * of a known folder, saving each earlier value's type and raw bytes first, so it can restore or
 * delete it. ScopedRecordingOpener creates a ProgID whose open command runs simopener.exe with the
 * record file and the opened file. It points each extension's default value in the classes root at
 * that ProgID and tells the shell. Opened parses the record file the opener writes. The destructor
 * puts back the old defaults and deletes the ProgID.
 */
#include "shell_redirect.h"

#include <shlobj.h>

#include "test_process.h"

namespace {

const wchar_t kExplorerKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
const wchar_t kProgId[] = L"QelSimOpener.File";

std::wstring ReadDefault(const std::wstring &key, bool *existed) {
  wchar_t value[1024] = {};
  // One wchar_t is held back from the size passed, so the last element of the zeroed array stays a
  // terminator.
  DWORD bytes = sizeof(value) - sizeof(wchar_t);
  const LSTATUS status =
      RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &bytes);
  *existed = status == ERROR_SUCCESS;
  return *existed ? std::wstring(value) : std::wstring();
}

void WriteText(HKEY root, const std::wstring &key, const wchar_t *name, const std::wstring &value) {
  // The size counts the terminating null in bytes: L"abc" gives (3 + 1) * 2 = 8.
  RegSetKeyValueW(root, key.c_str(), name, REG_SZ, value.c_str(),
                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

std::wstring Utf8ToWide(const std::string &text) {
  // Returns early for empty input: a zero length makes MultiByteToWideChar fail. The first call,
  // with no output buffer, returns the wide length and the second fills the string.
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// Windows names the videos folder "My Video", Wine "My Videos": both are
// written.
std::vector<std::wstring> ValueNames(int csidl) {
  // Any other csidl gives no names, so the constructor neither writes nor saves anything.
  switch (csidl) {
    case CSIDL_MYPICTURES:
      return {L"My Pictures"};
    case CSIDL_MYVIDEO:
      return {L"My Video", L"My Videos"};
    default:
      return {};
  }
}

}  // namespace

ScopedShellFolder::ScopedShellFolder(int csidl, const std::wstring &folder) {
  for (const std::wstring &name : ValueNames(csidl)) {
    // Each name is written under both keys. CSIDL_MYVIDEO thus gives four saved entries: two names
    // times two keys.
    for (const wchar_t *sub : {L"User Shell Folders", L"Shell Folders"}) {
      Saved saved;
      saved.key = std::wstring(kExplorerKey) + sub;
      saved.name = name;
      // Saving comes before writing, so the destructor sees the value as it was before this
      // object.
      Save(saved);
      WriteText(HKEY_CURRENT_USER, saved.key, saved.name.c_str(), folder);
      m_saved.push_back(std::move(saved));
    }
  }
}

void ScopedShellFolder::Save(Saved &saved) {
  DWORD bytes = 0;
  // The first call passes no buffer and only learns the type and byte size. RRF_RT_ANY accepts any
  // type, and RRF_NOEXPAND keeps expandable strings unexpanded, so they are restored exactly as
  // stored.
  if (RegGetValueW(HKEY_CURRENT_USER, saved.key.c_str(), saved.name.c_str(),
                   RRF_RT_ANY | RRF_NOEXPAND, &saved.type, nullptr, &bytes) == ERROR_SUCCESS) {
    saved.data.resize(bytes);
    // existed stays false when either call fails, and such an entry is deleted on destruction.
    saved.existed = RegGetValueW(HKEY_CURRENT_USER, saved.key.c_str(), saved.name.c_str(),
                                 RRF_RT_ANY | RRF_NOEXPAND, &saved.type, saved.data.data(),
                                 &bytes) == ERROR_SUCCESS;
  }
}

ScopedShellFolder::~ScopedShellFolder() {
  // Each entry is put back on its own: its old type and bytes are rewritten, or the value is
  // deleted when there was none.
  for (const Saved &saved : m_saved) {
    if (saved.existed) {
      RegSetKeyValueW(HKEY_CURRENT_USER, saved.key.c_str(), saved.name.c_str(), saved.type,
                      saved.data.data(), static_cast<DWORD>(saved.data.size()));
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, saved.key.c_str(), saved.name.c_str());
    }
  }
}

ScopedRecordingOpener::ScopedRecordingOpener(const std::wstring &recordFile,
                                             const std::vector<std::wstring> &extensions)
    : m_record(recordFile) {
  const std::wstring progKey = std::wstring(kProgId);
  // ExecutableFolder ends in a backslash, so this gives "<folder>simopener.exe" "<record>" "%1".
  // The shell puts the opened file's path in place of %1.
  WriteText(HKEY_CLASSES_ROOT, progKey + L"\\shell\\open\\command", nullptr,
            L"\"" + ExecutableFolder() + L"simopener.exe\" \"" + m_record + L"\" \"%1\"");
  for (const std::wstring &extension : extensions) {
    SavedDefault saved;
    saved.extension = extension;
    saved.value = ReadDefault(extension, &saved.existed);
    // The extension's default value is read into saved before it is overwritten with the ProgID.
    WriteText(HKEY_CLASSES_ROOT, extension, nullptr, kProgId);
    m_saved.push_back(std::move(saved));
  }
  // SHCNE_ASSOCCHANGED tells the shell that file associations changed, so it reads the new ones.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

ScopedRecordingOpener::~ScopedRecordingOpener() {
  for (const SavedDefault &saved : m_saved) {
    const std::wstring key = saved.extension;
    if (saved.existed) {
      WriteText(HKEY_CLASSES_ROOT, key, nullptr, saved.value);
    } else {
      RegDeleteKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr);
    }
  }
  // The whole ProgID tree, shell\open\command included, is removed after the extensions stop
  // pointing at it.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(kProgId)).c_str());
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

std::vector<std::wstring> ScopedRecordingOpener::Opened() const {
  std::vector<std::wstring> opened;
  // The whole record file is read on every call. A file that is not there yet reads as empty and
  // gives an empty list.
  const std::wstring text = Utf8ToWide(ReadWholeFile(m_record));
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(L'\n', at);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(at, end - at);
    // A trailing CR is dropped, so lines ending in CR LF match the same way.
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    // rfind(prefix, 0) == 0 tests for a prefix. "open=C:\a.png" gives "C:\a.png" and
    // "open-missing=C:\b.png" gives "?C:\b.png". Lines with any other start are ignored.
    if (line.rfind(L"open=", 0) == 0) opened.push_back(line.substr(5));
    if (line.rfind(L"open-missing=", 0) == 0) opened.push_back(L"?" + line.substr(13));
    // After the last line, end + 1 passes text.size() and the loop ends.
    at = end + 1;
  }
  return opened;
}

std::vector<std::wstring> ScopedRecordingOpener::WaitForOpened(size_t count,
                                                               DWORD timeoutMs) const {
  // GetTickCount64 does not wrap. If count is already reached, no sleep happens. On timeout the
  // shorter list is returned as it is.
  const ULONGLONG until = GetTickCount64() + timeoutMs;
  std::vector<std::wstring> opened = Opened();
  while (opened.size() < count && GetTickCount64() < until) {
    Sleep(50);
    opened = Opened();
  }
  return opened;
}
