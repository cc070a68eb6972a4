/*
 * Locates and deletes the files that setup leaves beside the batch runner. The folder path is made
 * to end in a backslash. A directory listing is scanned entry by entry for the first file with the
 * wanted extension, and a named file is checked by its attributes. Deletion happens only after
 * both lookups.
 */
#include "setup_files.h"

#include <windows.h>

#include "case_conversion.h"

namespace {

std::wstring WithSeparator(const std::wstring& folder) {
  // An empty folder becomes "\", the root of the current drive.
  if (folder.empty() || folder.back() != L'\\') return folder + L'\\';
  return folder;
}

bool HasExtension(std::wstring name, const std::wstring& upperExtension) {
  const size_t dot = name.find_last_of(L'.');
  if (dot == std::wstring::npos) return false;
  // Keeps the text from the last dot: "setup.bin" leaves ".bin", and "a.tar.BIN" leaves ".BIN",
  // which matches once upper-cased.
  name.erase(0, dot);
  ToUpperCase(name);
  return name == upperExtension;
}

}  // namespace

std::wstring FindFileByExtension(const std::wstring& folder, const std::wstring& extension) {
  const std::wstring prefix = WithSeparator(folder);
  std::wstring wanted = extension;
  ToUpperCase(wanted);

  // Every entry is looked at: a "*.bin" pattern would also match through short 8.3 names.
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((prefix + L'*').c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return {};
  std::wstring result;
  do {
    // Directories are skipped even when their name ends in the extension.
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (HasExtension(entry.cFileName, wanted)) {
      result = prefix + entry.cFileName;
      break;
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return result;
}

std::wstring FindFileNamed(const std::wstring& folder, const std::wstring& name) {
  const std::wstring path = WithSeparator(folder) + name;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A path that is missing, cannot be queried or is a directory gives empty, so the caller deletes
  // nothing for it.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return path;
}

void DeleteSetupFiles(const std::wstring& ownFolder) {
  const std::wstring setupData = FindFileByExtension(ownFolder, L".bin");
  const std::wstring productionTool = FindFileNamed(ownFolder, L"Kerfex.exe");
  if (!setupData.empty()) DeleteFileW(setupData.c_str());
  if (!productionTool.empty()) DeleteFileW(productionTool.c_str());
}
