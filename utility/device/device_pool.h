// The process-wide device pool: enumerates the video input devices once, when it is created, and
// holds one device object per camera (at most 16; further cameras are ignored).
#pragma once

#include <windows.h>
#include <strmif.h>

#include <cstdint>
#include <memory>
#include <string>

#include "device.h"

namespace qel::utility {

constexpr int kMaxDevices = 16;
// Device paths are handed to callers in buffers of this many characters, terminator included; a
// camera with a longer path gets no slot.
constexpr size_t kDevicePathChars = 260;

class QuorvelAPool {
 public:
  // Enumerates the cameras; call on a thread with COM initialised.
  QuorvelAPool();
  ~QuorvelAPool();
  QuorvelAPool(const QuorvelAPool&) = delete;
  QuorvelAPool& operator=(const QuorvelAPool&) = delete;

  // Device 0 takes the first video input device that has a "DevicePath" (its filter may be
  // missing: every access then reports 1). Count, slots, path, VID and PID stay.
  void RescanDevice();

  int32_t m_nDeviceCount = 0;
  QuorvelADevice* m_pQuorvelA[kMaxDevices] = {};
  CRITICAL_SECTION m_csVendorAccess;
  std::wstring m_strPID, m_strVID, m_strRev;

 private:
  void EnumerateDevices();
};

// The pieces of a device path that the enumeration reads, exposed for their tests.
// 4 characters 4 after "vid"/"pid" of the lower-cased path, or from index 3 without the word.
std::wstring IdTextFromPath(const std::wstring& path, const wchar_t* word);
// "vid_1234&pid_5678&mi_00\\7&1a2b3c4d&0&0000" for Enum\USB; empty when the path holds no "vid".
std::wstring InstanceIdFromPath(const std::wstring& path);
// "usb\\vid_1234&pid_5678&mi_00\\7&1a2b3c4d&0&0000" for Enum; empty for a path too short.
std::wstring DeviceKeyFromPath(const std::wstring& path);
// The 4 characters 4 after "rev" of the lower-cased hardware ID, when "rev" is not at its start.
bool RevisionFromHardwareId(const std::wstring& hardwareId, std::wstring* revision);

}  // namespace qel::utility
