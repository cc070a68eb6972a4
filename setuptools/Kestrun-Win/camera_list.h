// The cameras the batch runner may write to: the VID and PID lists of the broker's INI file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CameraIdLists {
  std::vector<std::wstring> vids;
  std::vector<std::wstring> pids;
};

// The VID and PID keys of section QELRegistryTool, each split at commas; a missing file or key
// gives the single text "-1000", which matches no camera.
CameraIdLists ReadCameraIdLists(const std::wstring& iniPath);

// "%04x" of the id: at least four lower-case hexadecimal digits.
std::wstring CameraIdText(int32_t id);

// True when the VID and PID texts equal the texts of one position of both lists (exactly, case
// included); positions that only one list has form no pair.
bool IsListedCamera(int32_t vid, int32_t pid, const CameraIdLists& lists);
