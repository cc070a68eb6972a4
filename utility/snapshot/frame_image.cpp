// Pictures are encoded into memory first and then written to a file this code creates itself, so
// an existing file is never replaced and a failed save leaves no file behind.
#include "frame_image.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <limits>
#include <memory>
#include <new>

#include "com_ptr.h"
#include "snapshot_jpeg.h"
#include "unique_handle.h"

namespace qel::utility {
namespace {

// The GDI+ quality parameter {1D5BE4B5-FA4A-452D-9CDD-5DB35105E7EB}.
constexpr GUID kEncoderQuality = {0x1D5BE4B5, 0xFA4A, 0x452D,
                                  {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};
constexpr ULONG kQuality = 100;
constexpr int32_t kMaxSide = 16384;

int32_t EncodeInto(Gdiplus::Image& image, const CLSID& encoder, std::vector<uint8_t>* encoded) {
  qel::dshow::ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Put())) || !stream) {
    return kImageEncodeFailed;
  }
  ULONG quality = kQuality;
  Gdiplus::EncoderParameters parameters;
  parameters.Count = 1;
  parameters.Parameter[0].Guid = kEncoderQuality;
  parameters.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
  parameters.Parameter[0].NumberOfValues = 1;
  parameters.Parameter[0].Value = &quality;
  if (image.Save(stream.Get(), &encoder, &parameters) != Gdiplus::Ok) return kImageEncodeFailed;

  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return kImageEncodeFailed;
  const ULONGLONG size = stat.cbSize.QuadPart;
  if (size == 0 || size > std::numeric_limits<DWORD>::max()) return kImageEncodeFailed;
  HGLOBAL memory = nullptr;
  if (FAILED(GetHGlobalFromStream(stream.Get(), &memory))) return kImageEncodeFailed;
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(memory));
  if (bytes == nullptr) return kImageEncodeFailed;
  int32_t result = kImageSaved;
  try {
    encoded->assign(bytes, bytes + size);
  } catch (const std::bad_alloc&) {
    result = kImageEncodeFailed;
  }
  GlobalUnlock(memory);
  return result;
}

}  // namespace

const wchar_t* SnapshotExtension(int32_t format) {
  switch (format) {
    case 0: return L"bmp";
    case 1: return L"jpg";
    case 2: return L"png";
    default: return nullptr;
  }
}

const wchar_t* SnapshotMimeType(int32_t format) {
  switch (format) {
    case 0: return L"image/bmp";
    case 1: return L"image/jpeg";
    case 2: return L"image/png";
    default: return nullptr;
  }
}

void UpscaleTargetSize(int32_t upscaleType, int32_t width, int32_t height, int32_t* targetWidth,
                       int32_t* targetHeight) {
  *targetWidth = width;
  *targetHeight = height;
  if (upscaleType >= 1 && upscaleType <= 4) {
    *targetWidth = kSnapshotSizes[upscaleType - 1][0];
    *targetHeight = kSnapshotSizes[upscaleType - 1][1];
  }
}

int32_t EncodeFrameImage(int32_t upscaleType, const void* bitmap, int32_t width, int32_t height,
                         int32_t format, int32_t is32Bit, std::vector<uint8_t>* encoded) {
  if (encoded == nullptr) return kImageBadArguments;
  encoded->clear();
  const wchar_t* mime = SnapshotMimeType(format);
  if (mime == nullptr) return kImageBadFormat;
  if (bitmap == nullptr || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    return kImageBadArguments;
  }
  const int64_t stride = (static_cast<int64_t>(width) * (is32Bit != 0 ? 4 : 3) + 3) & ~int64_t{3};
  CLSID encoder;
  if (FindEncoderClsid(mime, &encoder) < 0) return kImageNoEncoder;

  // The last row in memory is the top of the picture: start there and walk back. GDI+ only
  // reads the caller's bytes.
  auto* lastRow = const_cast<BYTE*>(static_cast<const BYTE*>(bitmap)) + stride * (height - 1);
  const Gdiplus::PixelFormat pixelFormat =
      is32Bit != 0 ? PixelFormat32bppRGB : PixelFormat24bppRGB;
  Gdiplus::Bitmap wrapper(width, height, -static_cast<INT>(stride), pixelFormat, lastRow);
  if (wrapper.GetLastStatus() != Gdiplus::Ok) return kImageEncodeFailed;
  if (upscaleType == 0) return EncodeInto(wrapper, encoder, encoded);

  int32_t targetWidth = 0, targetHeight = 0;
  UpscaleTargetSize(upscaleType, width, height, &targetWidth, &targetHeight);
  Gdiplus::Bitmap stretched(targetWidth, targetHeight, pixelFormat);
  if (stretched.GetLastStatus() != Gdiplus::Ok) return kImageEncodeFailed;
  {
    Gdiplus::Graphics graphics(&stretched);
    if (graphics.GetLastStatus() != Gdiplus::Ok ||
        graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic) !=
            Gdiplus::Ok ||
        graphics.DrawImage(&wrapper, 0, 0, targetWidth, targetHeight) != Gdiplus::Ok) {
      return kImageEncodeFailed;
    }
  }
  return EncodeInto(stretched, encoder, encoded);
}

int32_t WriteNewFile(const std::wstring& name, const void* bytes, size_t length) {
  if (name.empty() || (bytes == nullptr && length != 0)) return kImageBadArguments;
  if (name.size() + 1 > kSnapshotPathCapacity) return kImageNameTooLong;
  if (length > std::numeric_limits<DWORD>::max()) return kImageBadArguments;
  // CREATE_NEW: whatever stands under that name already is left alone.
  UniqueHandle file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? kImageFileExists
                                                                       : kImageWriteFailed;
  }
  DWORD written = 0;
  const BOOL ok = length == 0 || WriteFile(file.Get(), bytes, static_cast<DWORD>(length),
                                           &written, nullptr);
  file.Reset();
  if (!ok || written != length) {
    DeleteFileW(name.c_str());  // ours: created above
    return kImageWriteFailed;
  }
  return kImageSaved;
}

int32_t SaveFrameImage(const std::wstring& stem, int32_t upscaleType, const void* bitmap,
                       int32_t width, int32_t height, int32_t format, int32_t is32Bit,
                       std::wstring* fileName) {
  if (fileName != nullptr) fileName->clear();
  const wchar_t* extension = SnapshotExtension(format);
  if (extension == nullptr) return kImageBadFormat;
  const std::wstring name = stem + extension;
  if (name.size() + 1 > kSnapshotPathCapacity) return kImageNameTooLong;
  std::vector<uint8_t> encoded;
  int32_t result = EncodeFrameImage(upscaleType, bitmap, width, height, format, is32Bit, &encoded);
  if (result != kImageSaved) return result;
  result = WriteNewFile(name, encoded.data(), encoded.size());
  if (result == kImageSaved && fileName != nullptr) *fileName = name;
  return result;
}

}  // namespace qel::utility
