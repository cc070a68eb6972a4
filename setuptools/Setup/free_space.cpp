/*
 * Finds the root of a path's volume and reads that volume's free space, using the 64-bit query
 * when kernel32 exports it and the older cluster-based call otherwise.
 */
#include "free_space.h"

#include <windows.h>

std::wstring VolumeRoot(const std::wstring& path) {
  size_t end = std::wstring::npos;
  // For "\\srv\share\dir" the root ends at the share's backslash, giving "\\srv\share\";
  // "\\srv\share" alone has no such backslash and is returned whole.
  if (path.compare(0, 2, L"\\\\") == 0) {
    // After the backslash that ends the share name: \\server\share\ .
    const size_t serverEnd = path.find(L'\\', 2);
    if (serverEnd != std::wstring::npos) end = path.find(L'\\', serverEnd + 1);
  } else {
    end = path.find(L'\\');
  }
  if (end == std::wstring::npos) return path;
  return path.substr(0, end + 1);
}

int64_t FreeSpaceKB(const std::wstring& path) {
  const std::wstring root = VolumeRoot(path);
  using ExtendedQuery = BOOL(WINAPI*)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto extended = kernel ? reinterpret_cast<ExtendedQuery>(reinterpret_cast<void*>(
                               GetProcAddress(kernel, "GetDiskFreeSpaceExW")))
                         : nullptr;
  if (extended) {
    ULARGE_INTEGER available{}, total{}, totalFree{};
    if (!extended(root.c_str(), &available, &total, &totalFree)) return -1;
    return static_cast<int64_t>(totalFree.QuadPart / 1024);
  }
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                         &clusters))
    return -1;
  // The first cast makes the product 64-bit: 8 sectors of 512 bytes times 1000 free clusters give
  // 4096000 bytes, which is 4000 KB.
  return static_cast<int64_t>(sectorsPerCluster) * bytesPerSector * freeClusters / 1024;
}
