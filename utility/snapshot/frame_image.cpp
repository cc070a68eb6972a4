// Pictures are encoded into memory first and then written to a file this code creates itself, so
// an existing file is never replaced and a failed save leaves no file behind.
#include "frame_image.h"

#include <windows.h>

#include "snapshot_jpeg.h"

namespace qel::utility {
namespace {

// Either side above 16384 is refused with kImageBadArguments before GDI+ sees the picture.
constexpr int32_t kMaxSide = 16384;

}  // namespace

const wchar_t* SnapshotExtension(int32_t format) {
  switch (format) {
    case 0:
      return L"bmp";
    case 1:
      return L"jpg";
    case 2:
      return L"png";
    default:
      return nullptr;
  }
}

const wchar_t* SnapshotMimeType(int32_t format) {
  switch (format) {
    case 0:
      return L"image/bmp";
    case 1:
      return L"image/jpeg";
    case 2:
      return L"image/png";
    default:
      return nullptr;
  }
}

// The output is cleared first, so every failure leaves it empty. The format is checked before the
// picture, so format 3 gives kImageBadFormat even when the bitmap is null.
int32_t EncodeFrameImage(int32_t upscaleType, const void* bitmap, int32_t width, int32_t height,
                         int32_t format, int32_t is32Bit, std::vector<uint8_t>* encoded) {
  if (encoded == nullptr) return kImageBadArguments;
  encoded->clear();
  const wchar_t* mime = SnapshotMimeType(format);
  if (mime == nullptr) return kImageBadFormat;
  if (bitmap == nullptr || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    return kImageBadArguments;
  }
  CLSID encoder;
  if (FindEncoderClsid(mime, &encoder) < 0) return kImageNoEncoder;
  // Only the saved and bad-arguments outcomes keep their meaning; every other code from the
  // encoder becomes kImageEncodeFailed.
  switch (EncodePicture(encoder, bitmap, width, height, is32Bit, upscaleType, encoded)) {
    case kSnapshotSaved:
      return kImageSaved;
    case kSnapshotBadArguments:
      return kImageBadArguments;
    default:
      return kImageEncodeFailed;
  }
}

int32_t WriteNewFile(const std::wstring& name, const void* bytes, size_t length) {
  if (name.empty() || (bytes == nullptr && length != 0)) return kImageBadArguments;
  // The name and its NUL must fit 260 wide characters: a 259-character name passes, and a
  // 260-character one gets kImageNameTooLong.
  if (name.size() + 1 > kSnapshotPathCapacity) return kImageNameTooLong;
  // The qualified call reaches the global-namespace writer, not this overload, so it does not
  // recurse.
  switch (::WriteNewFile(name.c_str(), bytes, length)) {
    case kSnapshotSaved:
      return kImageSaved;
    case kSnapshotFileExists:
      return kImageFileExists;
    case kSnapshotBadArguments:
      return kImageBadArguments;
    default:
      return kImageWriteFailed;
  }
}

int32_t SaveFrameImage(const std::wstring& stem, int32_t upscaleType, const void* bitmap,
                       int32_t width, int32_t height, int32_t format, int32_t is32Bit,
                       std::wstring* fileName) {
  if (fileName != nullptr) fileName->clear();
  const wchar_t* extension = SnapshotExtension(format);
  if (extension == nullptr) return kImageBadFormat;
  // The stem ends in a dot, so a stem of "…\Snapshot000001." with format 2 becomes
  // "…\Snapshot000001.png".
  const std::wstring name = stem + extension;
  // The length is checked before encoding, so an overlong name costs no encoding work.
  if (name.size() + 1 > kSnapshotPathCapacity) return kImageNameTooLong;
  std::vector<uint8_t> encoded;
  int32_t result = EncodeFrameImage(upscaleType, bitmap, width, height, format, is32Bit, &encoded);
  if (result != kImageSaved) return result;
  result = WriteNewFile(name, encoded.data(), encoded.size());
  if (result == kImageSaved && fileName != nullptr) *fileName = name;
  return result;
}

}  // namespace qel::utility
