/*
 * Lists the launcher's folder for other programs and gives the path of the last one found,
 * skipping folders, the launcher itself and names that match "*.exe" only through a short name.
 * The launcher's own path comes from the module file name, split into a lower-cased folder and
 * file name.
 */
#include "installer_search.h"

#include <windows.h>

#include <vector>

#include "case_conversion.h"

namespace {

std::wstring Lower(std::wstring text) {
  ToLowerCase(text);
  return text;
}

// The pattern "*.exe" also matches longer extensions through their short names ("a.exe1" is
// "A~1.EXE"), so the long name's extension is checked itself.
bool HasExeExtension(const std::wstring& lowerName) {
  // The name must be longer than four characters, so a bare ".exe" is not taken.
  return lowerName.size() > 4 && lowerName.compare(lowerName.size() - 4, 4, L".exe") == 0;
}

std::wstring OwnPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A result shorter than the buffer is complete, but a full buffer may be cut off, so the
    // buffer is doubled (260, 520, ...) and read again.
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::wstring FindOtherExe(const std::wstring& folder, const std::wstring& ownName) {
  const std::wstring own = Lower(ownName);
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*.exe").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return {};
  std::wstring last;
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::wstring name = Lower(entry.cFileName);
    if (name == own || !HasExeExtension(name)) continue;
    // The listing's own casing is kept for the returned name.
    last = entry.cFileName;
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  if (last.empty()) return {};
  return folder + L"\\" + last;
}

std::wstring GetOwnFolder() {
  const std::wstring path = OwnPath();
  const size_t slash = path.find_last_of(L'\\');
  return Lower(slash == std::wstring::npos ? std::wstring() : path.substr(0, slash));
}

std::wstring GetOwnFileName() {
  const std::wstring path = OwnPath();
  const size_t slash = path.find_last_of(L'\\');
  return Lower(slash == std::wstring::npos ? path : path.substr(slash + 1));
}
