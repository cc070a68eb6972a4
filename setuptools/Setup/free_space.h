// The free-space rule for installs.
#pragma once

#include <cstdint>
#include <string>

// Whole MB that an install needs free on the temporary folder's volume.
inline constexpr int64_t kRequiredFreeMB = 20;

// The root of the path's volume: "\\server\share\" for a share, "C:\" for a drive path.
std::wstring VolumeRoot(const std::wstring& path);

// Free KB on the path's volume (the total free bytes / 1024), -1 when it cannot be read.
int64_t FreeSpaceKB(const std::wstring& path);

// True when freeKB (as FreeSpaceKB gives it) holds at least kRequiredFreeMB whole MB; a failed
// query (-1) counts as too little.
inline bool HasEnoughSpace(int64_t freeKB) {
  return freeKB >= 0 && freeKB / 1024 >= kRequiredFreeMB;
}
