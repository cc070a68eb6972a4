// Picture files through GDI+: a bottom-up 24- or 32-bit bitmap saved upright as BMP, JPEG or PNG
// (quality parameter 100 for every format), optionally stretched to a fixed size. GDI+ must have
// been started by the library before these run. An existing file is never replaced, and a failed
// save leaves no file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::utility {

enum SaveImageResult : int32_t {
  kImageSaved = 0,
  kImageBadArguments = -1,  // null picture, a size out of range or a picture too large
  kImageNameTooLong = -2,   // the full name would not fit 260 wide characters; never cut
  kImageFileExists = -3,    // the name is taken; callers take the next free number
  kImageBadFormat = -4,     // a snapshot format outside 0 to 2
  kImageNoEncoder = -5,     // GDI+ has no encoder for the format
  kImageEncodeFailed = -6,  // GDI+ could not wrap, stretch or encode the picture
  kImageWriteFailed = -7,   // the file or its folder could not be created or written
  kImageTimedOut = -8,      // no frame answered the request in time
  kImageNoSource = -9,      // nothing to take the picture from (no renderer, filter or still pin)
  kImageNotConverted = -10,  // a still of a subtype the library does not convert
};

// Full paths hold at most this many wide characters, the terminating NUL included.
inline constexpr size_t kSnapshotPathCapacity = 260;

// "bmp", "jpg", "png" for the snapshot formats 0, 1, 2; null for any other.
const wchar_t* SnapshotExtension(int32_t format);
// "image/bmp", "image/jpeg", "image/png"; null for any other.
const wchar_t* SnapshotMimeType(int32_t format);

// Encodes the picture (width x height, 4 bytes a pixel when is32Bit, else 3; rows padded to 4
// bytes; bottom row first) into *encoded. Upscale type 0 encodes the picture itself; any other
// value draws it with high-quality bicubic interpolation at 1600 x 1200, 2592 x 1944, 3200 x 2400
// or 3840 x 2880 for 1 to 4, and at its own size for any other.
int32_t EncodeFrameImage(int32_t upscaleType, const void* bitmap, int32_t width, int32_t height,
                         int32_t format, int32_t is32Bit, std::vector<uint8_t>* encoded);

// Creates the file `name` (which must not exist) and writes the bytes; on a failed write the new
// file is taken away again. kImageSaved, kImageFileExists, kImageNameTooLong or kImageWriteFailed.
int32_t WriteNewFile(const std::wstring& name, const void* bytes, size_t length);

// Encodes and writes stem + extension (the stem is a full path ending in a dot). *fileName gets
// the name only when the file was written, and is cleared otherwise.
int32_t SaveFrameImage(const std::wstring& stem, int32_t upscaleType, const void* bitmap,
                       int32_t width, int32_t height, int32_t format, int32_t is32Bit,
                       std::wstring* fileName);

}  // namespace qel::utility
