/*
 * Saves one copied YUY2 frame as a JPEG file. SaveSnapshotFromCapture runs the steps in order: it
 * finds the pictures folder, checks that a numbered name fits, converts the frame into a bottom-up
 * 24-bit SnapshotPicture, saves it under the first free number through SaveNextFreeSnapshot and
 * hands the written name to the opener. *nextNumber carries the numbering from one call to the
 * next.
 */
#include "snapshot_save.h"

#include <malloc.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <limits>

#include "file_search.h"
#include "snapshot_jpeg.h"
#include "trace_log.h"
#include "yuy2_to_rgb.h"

namespace tandro {
namespace {

// Numbers tried for one snapshot before a folder full of taken names gives up.
constexpr int32_t kMaxNumbersTried = 100000;

}  // namespace

void SnapshotPicture::AlignedFree::operator()(uint8_t* p) const { _aligned_free(p); }

bool SnapshotPicture::Reset(int32_t width, int32_t height) {
  data_.reset();
  width_ = height_ = 0;
  stride_ = 0;
  if (width <= 0 || height <= 0) return false;
  // Rows round up to a multiple of 4 bytes: width 5 needs 15 bytes and gets 16.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  // Refuses sizes whose total byte count would overflow size_t.
  if (stride > std::numeric_limits<size_t>::max() / static_cast<size_t>(height)) return false;
  const size_t bytes = stride * static_cast<size_t>(height);
  data_.reset(static_cast<uint8_t*>(_aligned_malloc(bytes, 16)));
  if (!data_) return false;
  std::memset(data_.get(), 0, bytes);
  width_ = width;
  height_ = height;
  stride_ = stride;
  return true;
}

bool ConvertSnapshotFrame(const uint8_t* yuy2, size_t frameBytes, int32_t width, int32_t height,
                          SnapshotPicture* picture) {
  if (!picture) return false;
  // The picture is emptied first, so every failure below leaves it empty.
  picture->Reset(0, 0);
  if (!yuy2 || width <= 0 || height <= 0 || width % 2 != 0) return false;
  const size_t sourceRow = static_cast<size_t>(width) * 2;
  // Dividing avoids an overflowing product: a 640x480 frame needs 480 rows of 1,280 bytes, and
  // 600,000 bytes hold only 468 rows.
  if (frameBytes / sourceRow < static_cast<size_t>(height)) return false;
  if (!picture->Reset(width, height)) return false;
  // Width 640 gives 1,920-byte rows with no pad and takes this path; width 322 gives 966 bytes
  // padded to 968 and takes the row loop.
  if (picture->Stride() == static_cast<size_t>(width) * 3) {
    // Unpadded rows: one call turns the whole frame over (the frame's top row lands last).
    Yuy2ToRgb24(picture->Row(0), yuy2, width, height, 0);
    return true;
  }
  // Padded rows: one row at a time, each at its own padded place; the pad bytes stay zero.
  for (int32_t y = 0; y < height; ++y)
    Yuy2ToRgb24(picture->Row(height - 1 - y), yuy2 + sourceRow * static_cast<size_t>(y), width, 1,
                1);
  return true;
}

bool SnapshotPrefix(const std::wstring& folder, int32_t number, std::wstring* prefix) {
  wchar_t name[32];
  // %03d pads only to three digits: 7 gives Snapshot007. and 1234 gives Snapshot1234., so the name
  // grows longer with the number.
  std::swprintf(name, 32, L"\\Snapshot%03d.", number);
  std::wstring text = folder + name;
  // Room for "jpg" and the terminating NUL.
  if (text.size() + 3 + 1 > kSnapshotNameCapacity) return false;
  if (prefix) *prefix = std::move(text);
  return true;
}

int32_t SaveNextFreeSnapshot(const std::wstring& folder, int32_t* nextNumber,
                             const SnapshotPicture& picture, int32_t resizeType,
                             std::wstring* fileName) {
  if (fileName) fileName->clear();
  if (!nextNumber || !picture.Data()) return kSnapshotBadArguments;
  for (int32_t tried = 0; tried < kMaxNumbersTried; ++tried) {
    // Each number tried is used up: with nextNumber at 7 and files 7 and 8 present, file 9 is
    // written and nextNumber ends at 10.
    const int32_t number = (*nextNumber)++;
    std::wstring prefix;
    // A prefix that is too long ends the whole search, because later numbers are never shorter.
    if (!SnapshotPrefix(folder, number, &prefix)) return kSnapshotNameTooLong;
    if (PathExists(prefix + L"jpg")) continue;
    wchar_t name[kSnapshotNameCapacity];
    const int32_t result =
        SaveJpegSnapshot(prefix.c_str(), picture.Width(), name, kSnapshotNameCapacity,
                         picture.Data(), picture.Height(), 0, resizeType);
    // Taken between the check and the save: the next number.
    if (result == kSnapshotFileExists) continue;
    if (result == kSnapshotSaved && fileName) *fileName = name;
    return result;
  }
  // After kMaxNumbersTried taken names, the folder is reported as full.
  return kSnapshotFileExists;
}

bool OpenWithShell(const std::wstring& fileName) {
  const INT_PTR result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      GetDesktopWindow(), L"open", fileName.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32; lower values are error codes.
  if (result > 32) return true;
  TraceLog(L"Snapshot: the shell could not open %ls (%d)", fileName.c_str(),
           static_cast<int>(result));
  return false;
}

int32_t SaveSnapshotFromCapture(const SnapshotFrame& frame, int32_t* nextNumber,
                                SnapshotOpener open) {
  wchar_t folder[MAX_PATH] = L"";
  // Not created when missing: without a pictures folder there is no place for the snapshot.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_MYPICTURES, nullptr, SHGFP_TYPE_CURRENT, folder)) ||
      folder[0] == L'\0') {
    TraceLog(L"Snapshot skipped: no pictures folder");
    return kSnapshotWriteFailed;
  }
  // Number 0 gives the shortest prefix, so a folder whose path cannot fit even that prefix is
  // refused before any conversion.
  if (!SnapshotPrefix(folder, 0, nullptr)) {
    TraceLog(L"Snapshot skipped: the pictures folder's path is too long");
    return kSnapshotNameTooLong;
  }
  SnapshotPicture picture;
  if (!ConvertSnapshotFrame(frame.yuy2.data(), frame.yuy2.size(), frame.width, frame.height,
                            &picture)) {
    TraceLog(L"Snapshot skipped: a %dx%d frame of %u bytes cannot be converted", frame.width,
             frame.height, static_cast<unsigned>(frame.yuy2.size()));
    return kSnapshotBadArguments;
  }
  std::wstring fileName;
  const int32_t result =
      SaveNextFreeSnapshot(folder, nextNumber, picture, frame.resizeType, &fileName);
  if (result != kSnapshotSaved) {
    TraceLog(L"Snapshot not saved in %ls: %d", folder, result);
    return result;
  }
  // Only a file that was written is opened. The opener's result does not change what is returned,
  // and a null opener opens nothing.
  if (open) open(fileName);
  return result;
}

}  // namespace tandro
