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

// Releases the stream's reference when UniqueStream goes out of scope, so each return in
// EncodeImage frees it.
struct StreamRelease {
  void operator()(IStream* s) const { s->Release(); }
};
using UniqueStream = std::unique_ptr<IStream, StreamRelease>;

// Encodes `image` at quality 100 into *encoded; false on any failure or an empty result.
bool EncodeImage(Gdiplus::Image& image, const CLSID& encoder, std::vector<uint8_t>* encoded) {
  IStream* raw = nullptr;
  // A null HGLOBAL with TRUE makes the stream allocate its own growable memory and free it on the
  // final Release.
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &raw)) || raw == nullptr) return false;
  UniqueStream stream(raw);
  ULONG quality = kJpegQuality;
  Gdiplus::EncoderParameters parameters;
  parameters.Count = 1;
  parameters.Parameter[0].Guid = kEncoderQuality;
  parameters.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
  parameters.Parameter[0].NumberOfValues = 1;
  parameters.Parameter[0].Value = &quality;
  // The encoder receives one parameter, quality, as a single LONG value of 100.
  if (image.Save(stream.get(), &encoder, &parameters) != Gdiplus::Ok) return false;
  STATSTG stat{};
  // STATFLAG_NONAME keeps Stat from allocating a name string.
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
  const ULONGLONG size = stat.cbSize.QuadPart;
  // The DWORD cap matches WriteNewFile, which writes the bytes in one WriteFile call and rejects
  // anything larger.
  if (size == 0 || size > std::numeric_limits<DWORD>::max()) return false;
  HGLOBAL memory = nullptr;
  // The HGLOBAL under the stream holds the encoded bytes from offset 0.
  if (FAILED(GetHGlobalFromStream(stream.get(), &memory))) return false;
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(memory));
  if (bytes == nullptr) return false;
  bool copied = true;
  // assign can throw; the catch lets GlobalUnlock run before returning.
  try {
    encoded->assign(bytes, bytes + size);
  } catch (const std::bad_alloc&) {
    copied = false;
  }
  GlobalUnlock(memory);
  return copied;
}

// A picture GDI+ can wrap: rows padded to 4 bytes, all of it addressable through an INT stride.
bool PictureFits(const void* picture, int32_t width, int32_t height, int32_t is32Bit,
                 int64_t* stride) {
  if (picture == nullptr || width <= 0 || height <= 0) return false;
  *stride = (static_cast<int64_t>(width) * (is32Bit != 0 ? 4 : 3) + 3) & ~int64_t{3};
  // The stride rounds up to a multiple of 4 (width 5 at 24 bits: 15 + 3 = 18, masked to 16); the
  // whole size is taken in 64 bits and must fit an INT, the type GDI+ takes the stride in.
  return *stride * height <= std::numeric_limits<INT>::max();
}

}  // namespace

// Returns -1 for null arguments, a failed query or no matching encoder.
int32_t FindEncoderClsid(const wchar_t* mimeType, CLSID* clsid) {
  if (mimeType == nullptr || clsid == nullptr) return -1;
  UINT count = 0, size = 0;
  // size is the byte count of the codec array together with the strings its entries point to.
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return -1;
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(size);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // The entries' string pointers lead into the same buffer, so it must outlive every use of
  // codecs.
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return -1;
  for (UINT i = 0; i < count; ++i) {
    // Returns the index of the first encoder whose MIME type matches exactly.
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
  // Cleared first, so a failure before the name is built leaves an empty string; later failures
  // leave the built name in place.
  fileName[0] = L'\0';
  if (pathPrefix == nullptr) return kSnapshotBadArguments;
  const size_t prefixLength = std::wcslen(pathPrefix);
  const size_t extensionLength = std::size(kJpegExtension) - 1;
  // Prefix, extension and terminator must fit: a 10-character prefix needs a capacity of 14.
  if (prefixLength + extensionLength + 1 > fileNameCapacity) return kSnapshotNameTooLong;
  std::wmemcpy(fileName, pathPrefix, prefixLength);
  // The copy includes the extension's terminator.
  std::wmemcpy(fileName + prefixLength, kJpegExtension, extensionLength + 1);

  int64_t stride = 0;
  if (!PictureFits(picture, width, height, is32Bit, &stride)) return kSnapshotBadArguments;

  CLSID encoder;
  if (FindEncoderClsid(kJpegMimeType, &encoder) < 0) return kSnapshotNoEncoder;
  std::vector<uint8_t> encoded;
  const int32_t result =
      EncodePicture(encoder, picture, width, height, is32Bit, resizeType, &encoded);
  if (result != kSnapshotSaved) return result;
  return WriteNewFile(fileName, encoded.data(), encoded.size());
}

int32_t EncodePicture(const CLSID& encoder, const void* picture, int32_t width, int32_t height,
                      int32_t is32Bit, int32_t resizeType, std::vector<uint8_t>* encoded) {
  int64_t stride = 0;
  if (encoded == nullptr || !PictureFits(picture, width, height, is32Bit, &stride))
    return kSnapshotBadArguments;
  encoded->clear();

  // Bottom-up rows: start at the last row in memory and walk back, so the image comes out upright.
  // GDI+ only reads the caller's bytes here.
  auto* lastRow = const_cast<BYTE*>(static_cast<const BYTE*>(picture)) + stride * (height - 1);
  const Gdiplus::PixelFormat format = is32Bit != 0 ? kFormat32 : kFormat24;
  Gdiplus::Bitmap wrapper(width, height, -static_cast<INT>(stride), format, lastRow);
  if (wrapper.GetLastStatus() != Gdiplus::Ok) return kSnapshotEncodeFailed;
  // resizeType 0 encodes the picture at its own size without redrawing.
  if (resizeType == 0)
    return EncodeImage(wrapper, encoder, encoded) ? kSnapshotSaved : kSnapshotEncodeFailed;

  INT targetWidth = width, targetHeight = height;
  // 1 to 4 pick a size from kSnapshotSizes; any other nonzero value redraws at the picture's own
  // size.
  if (resizeType >= 1 && resizeType <= 4) {
    targetWidth = kSnapshotSizes[resizeType - 1][0];
    targetHeight = kSnapshotSizes[resizeType - 1][1];
  }
  Gdiplus::Bitmap resized(targetWidth, targetHeight, format);
  if (resized.GetLastStatus() != Gdiplus::Ok) return kSnapshotEncodeFailed;
  {
    // The Graphics lives in this block so it is destroyed before resized is encoded.
    Gdiplus::Graphics graphics(&resized);
    if (graphics.GetLastStatus() != Gdiplus::Ok ||
        graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic) !=
            Gdiplus::Ok ||
        graphics.DrawImage(&wrapper, 0, 0, targetWidth, targetHeight) != Gdiplus::Ok) {
      return kSnapshotEncodeFailed;
    }
  }
  return EncodeImage(resized, encoder, encoded) ? kSnapshotSaved : kSnapshotEncodeFailed;
}

int32_t WriteNewFile(const wchar_t* name, const void* bytes, size_t length) {
  // Sizes over DWORD cannot go in one WriteFile call.
  if (name == nullptr || (bytes == nullptr && length != 0) ||
      length > std::numeric_limits<DWORD>::max())
    return kSnapshotBadArguments;
  // CREATE_NEW: the name must be free, and whatever stands there already is left alone.
  HANDLE raw =
      CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) {
    // Read at once, before any other call can change the last error.
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? kSnapshotFileExists
                                                                       : kSnapshotWriteFailed;
  }
  DWORD written = 0;
  // Zero bytes skip WriteFile; written stays 0, which equals length.
  const BOOL ok =
      length == 0 || WriteFile(raw, bytes, static_cast<DWORD>(length), &written, nullptr);
  // Closed before the check: the handle was opened with no sharing, so DeleteFileW could not
  // remove the file while it stays open.
  CloseHandle(raw);
  if (!ok || written != length) {
    // The file is ours (created above): take the partial file away again.
    DeleteFileW(name);
    return kSnapshotWriteFailed;
  }
  return kSnapshotSaved;
}
