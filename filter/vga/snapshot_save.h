// The VGA build's capture snapshots: a copied YUY2 frame saved as the next free numbered JPEG
// file in the user's pictures folder ("<folder>\Snapshot%03d.jpg") and opened with the shell.
// Runs on the snapshot worker (snapshot_worker.h), never on a streaming thread. GDI+ must have
// been started by the module.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tandro {

// File names hold at most this many wide characters, the terminating NUL included.
inline constexpr size_t kSnapshotNameCapacity = MAX_PATH;

// One frame taken for a snapshot: packed YUY2, top row first, as the capture pin delivered it.
struct SnapshotFrame {
  std::vector<uint8_t> yuy2;
  int32_t width = 0, height = 0;
  int32_t resizeType = 0;
};

// A bottom-up 24-bit picture (blue, green, red; rows padded to 4 bytes, the frame's top row last)
// in a 16-byte-aligned buffer, as the JPEG save reads it.
class SnapshotPicture {
 public:
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  size_t Stride() const { return stride_; }
  const uint8_t* Data() const { return data_.get(); }
  uint8_t* Row(int32_t fromBottom) {
    return data_.get() + stride_ * static_cast<size_t>(fromBottom);
  }
  // Empties the picture and makes room for width x height pixels, all zero; false without memory.
  bool Reset(int32_t width, int32_t height);

 private:
  struct AlignedFree {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, AlignedFree> data_;
  int32_t width_ = 0, height_ = 0;
  size_t stride_ = 0;
};

// Converts a packed YUY2 frame of width x height (even width; width x 2 bytes a row, top row first)
// into *picture. Reads only the frame's width x height x 2 bytes; false (picture empty) when the
// frame holds fewer bytes, the size is empty or odd in width, or there is no memory.
bool ConvertSnapshotFrame(const uint8_t* yuy2, size_t frameBytes, int32_t width, int32_t height,
                          SnapshotPicture* picture);

// "<folder>\Snapshot%03d." for a file number; false when that prefix followed by "jpg" would not
// fit kSnapshotNameCapacity (the name is never cut).
bool SnapshotPrefix(const std::wstring& folder, int32_t number, std::wstring* prefix);

// Saves the picture as a JPEG under the first free number from *nextNumber on: a number whose file
// exists is skipped, never overwritten; each number tried is used up. *fileName gets the name only
// when the file was written. A SnapshotResult of snapshot_jpeg.h.
int32_t SaveNextFreeSnapshot(const std::wstring& folder, int32_t* nextNumber,
                             const SnapshotPicture& picture, int32_t resizeType,
                             std::wstring* fileName);

// Opens a saved file with the shell's "open" verb; false (traced) when the shell refused.
using SnapshotOpener = bool (*)(const std::wstring& fileName);
bool OpenWithShell(const std::wstring& fileName);

// The whole save of one frame: the pictures folder, the conversion, the numbered file and the
// shell's "open" of the file that was written. A folder that cannot be found or a path too long
// skips the snapshot; a failed save opens nothing; each is traced. A SnapshotResult.
int32_t SaveSnapshotFromCapture(const SnapshotFrame& frame, int32_t* nextNumber,
                                SnapshotOpener open = OpenWithShell);

}  // namespace tandro
