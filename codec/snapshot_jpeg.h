// Saving an uncompressed bottom-up picture as a JPEG file through GDI+. The module must have
// started GDI+ before calling these.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The index of the GDI+ image encoder whose MIME type equals `mimeType` exactly (letter case
// included), writing its class identifier to *clsid; -1 when there is none or the list cannot be
// read, leaving *clsid untouched.
int32_t FindEncoderClsid(const wchar_t* mimeType, CLSID* clsid);

// Results of SaveJpegSnapshot: 0 when the file was written, a negative code otherwise, when no
// file of that name was created or changed by the call.
enum SnapshotResult : int32_t {
  kSnapshotSaved = 0,
  kSnapshotBadArguments = -1,   // null pointer, empty size or a picture too large to address
  kSnapshotNameTooLong = -2,    // prefix + "jpg" does not fit the file name buffer
  kSnapshotFileExists = -3,     // never overwritten: the caller takes the next free number
  kSnapshotNoEncoder = -4,      // no "image/jpeg" encoder
  kSnapshotEncodeFailed = -5,   // GDI+ could not wrap, resize or encode the picture
  kSnapshotWriteFailed = -6,    // the file could not be created or written
};

// Target sizes of the resize types 1 to 4; 0 keeps the picture's size, and any other value draws
// the picture at its own size through the same resize path.
inline constexpr int32_t kSnapshotSizes[4][2] = {
    {1600, 1200}, {2592, 1944}, {3200, 2400}, {3840, 2880}};

// Writes `picture` (width x height pixels, 3 bytes blue, green, red or, with is32Bit set, 4 bytes
// a pixel; rows padded to 4 bytes; bottom row first) as an upright JPEG of quality 100 to the file
// named pathPrefix + "jpg", which fileName receives (fileNameCapacity wide characters, the
// terminating NUL included; nothing is written past it). The name is stored whenever it fits,
// whatever the result; an existing file of that name is never replaced.
int32_t SaveJpegSnapshot(const wchar_t* pathPrefix, int32_t width, wchar_t* fileName,
                         size_t fileNameCapacity, const void* picture, int32_t height,
                         int32_t is32Bit, int32_t resizeType);

// Encodes `picture` (laid out as for SaveJpegSnapshot) upright at quality 100 through the GDI+
// encoder `encoder` into *encoded. Resize type 0 encodes the picture itself; any other value draws
// it with high-quality bicubic interpolation at the kSnapshotSizes size (1 to 4) or at its own size.
// kSnapshotSaved, kSnapshotBadArguments or kSnapshotEncodeFailed.
int32_t EncodePicture(const CLSID& encoder, const void* picture, int32_t width, int32_t height,
                      int32_t is32Bit, int32_t resizeType, std::vector<uint8_t>* encoded);

// Creates the file `name`, which must not exist, and writes the bytes; a failed write takes the
// new file away again. kSnapshotSaved, kSnapshotFileExists, kSnapshotWriteFailed or
// kSnapshotBadArguments.
int32_t WriteNewFile(const wchar_t* name, const void* bytes, size_t length);
