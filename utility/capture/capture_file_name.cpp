#include "capture_file_name.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>

#include "file_search.h"

namespace qel::utility {
namespace {

std::wstring Numbered(const std::wstring& folder, int number, const wchar_t* extension) {
  wchar_t name[32];
  swprintf(name, 32, L"\\Capture%05d.%ls", number, extension);
  return folder + name;
}

}  // namespace

std::wstring CaptureFileNamer::Choose(CaptureFileKind kind, const std::wstring& setName,
                                      const std::wstring& folder) {
  Holder& h = Of(kind);
  if (!setName.empty()) {
    h.latest = setName;
    return h.latest;
  }
  const wchar_t* extension = kind == CaptureFileKind::kAvi ? L"avi" : L"asf";
  std::wstring name = Numbered(folder, h.counter++, extension);
  while (PathExists(name)) name = Numbered(folder, h.counter++, extension);
  h.latest = name;
  return h.latest;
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
