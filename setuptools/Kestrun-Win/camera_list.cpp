/*
 * Reads the VID and PID lists from the INI file and checks a camera against them, comparing its
 * ids, formatted as lower-case hexadecimal text, with the texts at each position of both lists.
 */
#include "camera_list.h"

#include <algorithm>
#include <cwchar>

#include "settings_store.h"

CameraIdLists ReadCameraIdLists(const std::wstring& iniPath) {
  return {SplitCommaList(ReadToolSetting(iniPath, L"VID")),
          SplitCommaList(ReadToolSetting(iniPath, L"PID"))};
}

std::wstring CameraIdText(int32_t id) {
  wchar_t text[16] = {};
  std::swprintf(text, 16, L"%04x", static_cast<unsigned>(id));
  return text;
}

bool IsListedCamera(int32_t vid, int32_t pid, const CameraIdLists& lists) {
  const std::wstring vidText = CameraIdText(vid);
  const std::wstring pidText = CameraIdText(pid);
  // Only positions that both lists have are checked: with three VIDs and two PIDs, the third VID
  // never matches.
  const size_t pairs = std::min(lists.vids.size(), lists.pids.size());
  for (size_t i = 0; i < pairs; ++i)
    if (lists.vids[i] == vidText && lists.pids[i] == pidText) return true;
  return false;
}
