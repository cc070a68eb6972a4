/*
 * Picks capture file names: Choose uses a set name through SetNameFile, which skips taken names by
 * number, or otherwise the kind's counter in the given folder; each result is kept as that kind's
 * latest. The one preallocated file is remembered so that SetNameFile may reuse it, and any Choose
 * with a set name forgets it.
 */
#include "capture_file_name.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>

#include "file_search.h"

namespace qel::utility {
namespace {

std::wstring Numbered(const std::wstring& folder, int number, const wchar_t* extension) {
  wchar_t name[32];
  // Example: folder C:\V, number 7 and "avi" give C:\V\Capture00007.avi.
  swprintf(name, 32, L"\\Capture%05d.%ls", number, extension);
  return folder + name;
}

// "clip.avi" -> "clip001.avi": the number before the extension of the file name.
std::wstring NumberedSetName(const std::wstring& setName, int number) {
  const size_t slash = setName.find_last_of(L"\\/");
  const size_t dot = setName.rfind(L'.');
  // A dot counts only after the last slash: C:\a.b\clip has no extension and becomes
  // C:\a.b\clip001.
  const bool hasExtension = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
  const std::wstring stem = hasExtension ? setName.substr(0, dot) : setName;
  const std::wstring extension = hasExtension ? setName.substr(dot) : std::wstring();
  wchar_t digits[16];
  swprintf(digits, 16, L"%03d", number);
  return stem + digits + extension;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  // TRUE makes the ordinal comparison ignore case.
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

std::wstring CaptureFileNamer::Choose(CaptureFileKind kind, const std::wstring& setName,
                                      const std::wstring& folder) {
  Holder& h = Of(kind);
  if (!setName.empty()) {
    h.latest = SetNameFile(setName);
    // Recorded into from now on: a later capture or preallocation takes a number of its own.
    m_preallocated.clear();
    return h.latest;
  }
  const wchar_t* extension = kind == CaptureFileKind::kAvi ? L"avi" : L"asf";
  std::wstring name = Numbered(folder, h.counter++, extension);
  while (PathExists(name)) name = Numbered(folder, h.counter++, extension);
  h.latest = name;
  return h.latest;
}

std::wstring CaptureFileNamer::SetNameFile(const std::wstring& setName) const {
  std::wstring name = setName;
  for (int n = 1; PathExists(name); ++n) {
    // The preallocated file ends the search as if it were free.
    if (!m_preallocated.empty() && SamePath(m_preallocated, name)) break;
    name = NumberedSetName(setName, n);
  }
  return name;
}

const std::wstring& CaptureFileNamer::Latest(CaptureFileKind kind) const { return Of(kind).latest; }

int CaptureFileNamer::Counter(CaptureFileKind kind) const { return Of(kind).counter; }

CaptureFileNamer& LibraryCaptureFileNamer() {
  static CaptureFileNamer namer;
  return namer;
}

std::wstring MyVideosFolder() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_MYVIDEO, nullptr, SHGFP_TYPE_CURRENT, path)))
    return {};
  return path;
}

}  // namespace qel::utility
