/*
 * Builds the day's snapshot folder under My Pictures and writes numbered snapshot files into it.
 * SaveNumberedSnapshot encodes in memory first. WriteNumberedSnapshot then prepares the folder and
 * takes numbers from one of two atomic counters, trying WriteNewFile until a name is free. The
 * counters and the replaceable clock are process-wide atomics shared by every caller. Here, a
 * number once handed out is not returned, even when its name was taken or the write failed.
 */
#include "snapshot_folder.h"

#include <shlobj.h>

#include <atomic>
#include <cstdio>

#include "frame_image.h"

namespace qel::utility {
namespace {

// Null means DateFolderName falls back to GetLocalTime.
std::atomic<LocalTimeSource> g_timeSource{nullptr};
std::atomic<int32_t> g_previewNumber{0};
std::atomic<int32_t> g_stillNumber{0};
// Numbers tried for one snapshot before giving up on a folder full of taken names.
constexpr int32_t kMaxNumbersTried = 1000000;

// Any value other than kPreview selects the still counter.
std::atomic<int32_t>& Counter(SnapshotCounter counter) {
  return counter == SnapshotCounter::kPreview ? g_previewNumber : g_stillNumber;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::wstring DateFolderNameAt(const SYSTEMTIME& localTime) {
  // Starts as a copy, so when the conversion fails the unshifted date names the folder.
  SYSTEMTIME shifted = localTime;
  FILETIME asFileTime;
  if (SystemTimeToFileTime(&localTime, &asFileTime)) {
    ULARGE_INTEGER t;
    t.LowPart = asFileTime.dwLowDateTime;
    t.HighPart = asFileTime.dwHighDateTime;
    // For example, 23:59:55 on the last day of a month becomes 00:00:05 on the first of the next,
    // so the folder takes the next day's name; the FILETIME arithmetic carries month and year
    // rollover.
    t.QuadPart += 100000000ULL;  // 10 s in units of 100 ns
    asFileTime.dwLowDateTime = t.LowPart;
    asFileTime.dwHighDateTime = t.HighPart;
    FileTimeToSystemTime(&asFileTime, &shifted);
  }
  wchar_t text[16];
  // Eight digits and the NUL fit in the 16-character buffer.
  std::swprintf(text, 16, L"%04d%02d%02d", shifted.wYear, shifted.wMonth, shifted.wDay);
  return text;
}

std::wstring DateFolderName() {
  SYSTEMTIME now{};
  if (LocalTimeSource source = g_timeSource.load()) {
    source(&now);
  } else {
    GetLocalTime(&now);
  }
  return DateFolderNameAt(now);
}

void SetLocalTimeSource(LocalTimeSource source) { g_timeSource.store(source); }

int32_t NextSnapshotNumber(SnapshotCounter counter) { return Counter(counter).load(); }

void SetNextSnapshotNumber(SnapshotCounter counter, int32_t number) {
  Counter(counter).store(number);
}

int32_t PrepareSnapshotFolder(std::wstring* folder) {
  folder->clear();
  wchar_t pictures[MAX_PATH] = L"";
  // Not created when missing: then there is no place for snapshots.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_MYPICTURES, nullptr, SHGFP_TYPE_CURRENT, pictures))) {
    return kImageWriteFailed;
  }
  std::wstring path = std::wstring(pictures) + L"\\" + DateFolderName();
  // Room for "\Snapshot000000.ext" and the NUL must remain; a longer path is refused, not cut.
  if (path.size() + 20 > kSnapshotPathCapacity) return kImageNameTooLong;
  // IsFolder is checked again after a failed CreateDirectoryW, because another thread or process
  // may have created the folder meanwhile. Only one level is created, so a missing Pictures folder
  // makes this fail.
  if (!IsFolder(path) && !CreateDirectoryW(path.c_str(), nullptr) && !IsFolder(path)) {
    return kImageWriteFailed;
  }
  *folder = std::move(path);
  return kImageSaved;
}

int32_t WriteNumberedSnapshot(SnapshotCounter counter, const wchar_t* extension, const void* bytes,
                              size_t length, std::wstring* fileName) {
  if (fileName != nullptr) fileName->clear();
  if (extension == nullptr) return kImageBadFormat;
  std::wstring folder;
  int32_t result = PrepareSnapshotFolder(&folder);
  if (result != kImageSaved) return result;
  // Each try takes a fresh number by fetch_add, so concurrent callers never share a number. For
  // example, with the counter at 5 and Snapshot000005.jpg present, 5 is used up and 6 is tried
  // next.
  for (int32_t tried = 0; tried < kMaxNumbersTried; ++tried) {
    wchar_t name[32];
    std::swprintf(name, 32, L"Snapshot%06d.", Counter(counter).fetch_add(1));
    const std::wstring path = folder + L"\\" + name + extension;
    result = WriteNewFile(path, bytes, length);
    // Only a taken name moves on to the next number; any other result, failure included, ends the
    // search at once.
    if (result == kImageFileExists) continue;
    if (result == kImageSaved && fileName != nullptr) *fileName = path;
    return result;
  }
  // Reached only after a million consecutive names were taken.
  return kImageFileExists;
}

int32_t SaveNumberedSnapshot(SnapshotCounter counter, int32_t upscaleType, const void* bitmap,
                             int32_t width, int32_t height, int32_t format, int32_t is32Bit,
                             std::wstring* fileName) {
  if (fileName != nullptr) fileName->clear();
  std::vector<uint8_t> encoded;
  const int32_t result =
      EncodeFrameImage(upscaleType, bitmap, width, height, format, is32Bit, &encoded);
  if (result != kImageSaved) return result;
  // The extension cannot be null here, since EncodeFrameImage has already refused any format
  // outside 0 to 2.
  return WriteNumberedSnapshot(counter, SnapshotExtension(format), encoded.data(), encoded.size(),
                               fileName);
}

}  // namespace qel::utility
