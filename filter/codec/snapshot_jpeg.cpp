// JPEG snapshot save through GDI+. The picture is encoded into memory first and written to a file
// that this call creates itself, so an existing file is never replaced and a failed save leaves
// no file behind.
#include "snapshot_jpeg.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cwchar>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr wchar_t kJpegMimeType[] = L"image/jpeg";
constexpr wchar_t kJpegExtension[] = L"jpg";
// The GDI+ quality parameter.
constexpr GUID kEncoderQuality = {0x1D5BE4B5, 0xFA4A, 0x452D,
                                  {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};
constexpr ULONG kJpegQuality = 100;
constexpr Gdiplus::PixelFormat kFormat24 = 0x21808;  // 24 bpp RGB
constexpr Gdiplus::PixelFormat kFormat32 = 0x22009;  // 32 bpp RGB

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using UniqueFile = std::unique_ptr<void, HandleCloser>;

struct StreamRelease {
  void operator()(IStream* s) const { s->Release(); }
};
using UniqueStream = std::unique_ptr<IStream, StreamRelease>;

// Encodes `image` as JPEG into a new memory stream; null on any failure.
UniqueStream EncodeJpeg(Gdiplus::Image& image, const CLSID& encoder) {
  IStream* raw = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &raw)) || raw == nullptr) return nullptr;
  UniqueStream stream(raw);
  ULONG quality = kJpegQuality;
  Gdiplus::EncoderParameters parameters;
  parameters.Count = 1;
  parameters.Parameter[0].Guid = kEncoderQuality;
  parameters.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
  parameters.Parameter[0].NumberOfValues = 1;
  parameters.Parameter[0].Value = &quality;
  if (image.Save(stream.get(), &encoder, &parameters) != Gdiplus::Ok) return nullptr;
  return stream;
}

// Writes the whole stream to `file`; false on any short or failed write.
bool WriteStream(IStream* stream, HANDLE file) {
  HGLOBAL memory = nullptr;
  if (FAILED(GetHGlobalFromStream(stream, &memory))) return false;
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
  const ULONGLONG size = stat.cbSize.QuadPart;
  if (size == 0 || size > std::numeric_limits<DWORD>::max()) return false;
  const void* bytes = GlobalLock(memory);
  if (bytes == nullptr) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr);
  GlobalUnlock(memory);
  return ok && written == size;
}

}  // namespace

int32_t FindEncoderClsid(const wchar_t* mimeType, CLSID* clsid) {
  if (mimeType == nullptr || clsid == nullptr) return -1;
  UINT count = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return -1;
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(size);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return -1;
  for (UINT i = 0; i < count; ++i) {
    if (codecs[i].MimeType != nullptr && std::wcscmp(codecs[i].MimeType, mimeType) == 0) {
      *clsid = codecs[i].Clsid;
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

int32_t SaveJpegSnapshot(const wchar_t* pathPrefix, int32_t width, wchar_t* fileName,
                         size_t fileNameCapacity, const void* picture, int32_t height,
                         int32_t is32Bit, int32_t resizeType) {
  if (fileName == nullptr || fileNameCapacity == 0) return kSnapshotBadArguments;
  fileName[0] = L'\0';
  if (pathPrefix == nullptr) return kSnapshotBadArguments;
  const size_t prefixLength = std::wcslen(pathPrefix);
  const size_t extensionLength = std::size(kJpegExtension) - 1;
  if (prefixLength + extensionLength + 1 > fileNameCapacity) return kSnapshotNameTooLong;
  std::wmemcpy(fileName, pathPrefix, prefixLength);
  std::wmemcpy(fileName + prefixLength, kJpegExtension, extensionLength + 1);

  if (picture == nullptr || width <= 0 || height <= 0) return kSnapshotBadArguments;
  const int64_t bytesPerPixel = is32Bit != 0 ? 4 : 3;
  const int64_t stride = (static_cast<int64_t>(width) * bytesPerPixel + 3) & ~int64_t{3};
  if (stride * height > std::numeric_limits<INT>::max()) return kSnapshotBadArguments;

  CLSID encoder;
  if (FindEncoderClsid(kJpegMimeType, &encoder) < 0) return kSnapshotNoEncoder;

  // Bottom-up rows: start at the last row in memory and walk back, so the image comes out upright.
  // GDI+ only reads the caller's bytes here.
  auto* lastRow = const_cast<BYTE*>(static_cast<const BYTE*>(picture)) + stride * (height - 1);
  const Gdiplus::PixelFormat format = is32Bit != 0 ? kFormat32 : kFormat24;
  Gdiplus::Bitmap wrapper(width, height, -static_cast<INT>(stride), format, lastRow);
  if (wrapper.GetLastStatus() != Gdiplus::Ok) return kSnapshotEncodeFailed;

  UniqueStream encoded;
  if (resizeType == 0) {
    encoded = EncodeJpeg(wrapper, encoder);
  } else {
    INT targetWidth = width, targetHeight = height;
    if (resizeType >= 1 && resizeType <= 4) {
      targetWidth = kSnapshotSizes[resizeType - 1][0];
      targetHeight = kSnapshotSizes[resizeType - 1][1];
    }
    Gdiplus::Bitmap resized(targetWidth, targetHeight, format);
    if (resized.GetLastStatus() != Gdiplus::Ok) return kSnapshotEncodeFailed;
    {
      Gdiplus::Graphics graphics(&resized);
      if (graphics.GetLastStatus() != Gdiplus::Ok ||
          graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic) !=
              Gdiplus::Ok ||
          graphics.DrawImage(&wrapper, 0, 0, targetWidth, targetHeight) != Gdiplus::Ok) {
        return kSnapshotEncodeFailed;
      }
    }
    encoded = EncodeJpeg(resized, encoder);
  }
  if (!encoded) return kSnapshotEncodeFailed;

  // CREATE_NEW: the name must be free, and whatever stands there already is left alone.
  HANDLE raw = CreateFileW(fileName, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? kSnapshotFileExists
                                                                       : kSnapshotWriteFailed;
  }
  UniqueFile file(raw);
  const bool written = WriteStream(encoded.get(), file.get());
  file.reset();
  if (!written) {
    // The file is ours (created above): take the partial file away again.
    DeleteFileW(fileName);
    return kSnapshotWriteFailed;
  }
  return kSnapshotSaved;
}
