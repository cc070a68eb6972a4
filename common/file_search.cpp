/*
 * Searches one folder for the first entry that is not a folder and whose name contains a given
 * part, ignoring ASCII case, and checks whether a path exists.
 */
#include "file_search.h"

#include <windows.h>

#include "case_conversion.h"

std::wstring FindFileContaining(const std::wstring& folder, const std::wstring& namePart) {
  // A folder given without its separator still yields a usable path.
  std::wstring prefix = folder;
  if (prefix.empty() || prefix.back() != L'\\') prefix += L'\\';
  const std::wstring pattern = prefix + L'*';

  std::wstring part = namePart;
  // Both sides are upper-cased, so "log" matches "App.LOG"; an empty part matches the first file
  // listed.
  ToUpperCase(part);

  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return {};
  std::wstring result;
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::wstring name = entry.cFileName;
    ToUpperCase(name);
    if (name.find(part) != std::wstring::npos) {
      // The returned name keeps its original case.
      result = prefix + entry.cFileName;
      break;
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return result;
}

bool PathExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
