/*
 * Deep copying, freeing and comparing of AM_MEDIA_TYPE, whose format block is task-allocated and
 * whose pUnk carries a reference; MediaType wraps one so that its destructor frees both. Types are
 * compared exactly or with GUID_NULL wildcards. BuildVideoInfoType fills a MediaType with a
 * VIDEOINFOHEADER type whose image and sample sizes come from DibImageSize and whose subtype comes
 * from the compression value.
 */
#include "media_type.h"

#include <cstring>

namespace qel::dshow {

void FreeMediaType(AM_MEDIA_TYPE& mt) {
  if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  mt.pbFormat = nullptr;
  mt.cbFormat = 0;
  if (mt.pUnk) mt.pUnk->Release();
  mt.pUnk = nullptr;
}

void DeleteMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return;
  FreeMediaType(*mt);
  CoTaskMemFree(mt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
  if (!dst || !src) return E_POINTER;
  *dst = *src;
  if (src->cbFormat && src->pbFormat) {
    dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
    if (!dst->pbFormat) {
      dst->cbFormat = 0;
      // On failure dst keeps no format block and no pUnk, so freeing it later touches nothing of
      // src.
      dst->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
  } else {
    dst->pbFormat = nullptr;
    dst->cbFormat = 0;
  }
  // dst now shares src's pUnk, so it takes its own reference.
  if (dst->pUnk) dst->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src) {
  auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!mt) return nullptr;
  if (FAILED(CopyMediaType(mt, src))) {
    CoTaskMemFree(mt);
    return nullptr;
  }
  return mt;
}

bool MediaTypesEqual(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
  if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype)
    return false;
  if (a.cbFormat != b.cbFormat) return false;
  if (a.cbFormat == 0) return true;
  if (!a.pbFormat || !b.pbFormat) return false;
  return std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

bool MatchesPartial(const AM_MEDIA_TYPE& c, const AM_MEDIA_TYPE& p) {
  // GUID_NULL in the pattern is a wildcard: a pattern of MEDIATYPE_Video with a null subtype and
  // format type matches any video type.
  if (p.majortype != GUID_NULL && p.majortype != c.majortype) return false;
  if (p.subtype != GUID_NULL && p.subtype != c.subtype) return false;
  if (p.formattype != GUID_NULL) {
    if (p.formattype != c.formattype) return false;
    // The format block is compared only when the format type is given and the pattern has a block.
    if (p.cbFormat && p.pbFormat) {
      if (p.cbFormat != c.cbFormat || !c.pbFormat) return false;
      if (std::memcmp(p.pbFormat, c.pbFormat, p.cbFormat) != 0) return false;
    }
  }
  return true;
}

bool IsFullySpecified(const AM_MEDIA_TYPE& mt) {
  return mt.majortype != GUID_NULL && mt.subtype != GUID_NULL && mt.formattype != GUID_NULL;
}

const VIDEOINFOHEADER* VideoInfo(const AM_MEDIA_TYPE& mt) {
  if (mt.formattype != FORMAT_VideoInfo || !mt.pbFormat || mt.cbFormat < sizeof(VIDEOINFOHEADER))
    return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
}

uint32_t DibImageSize(const BITMAPINFOHEADER& bmi) {
  // A negative height marks a top-down image; the magnitude is taken in 64 bits so the product
  // cannot overflow.
  const uint64_t w = static_cast<uint64_t>(bmi.biWidth < 0 ? -static_cast<int64_t>(bmi.biWidth) : bmi.biWidth);
  const uint64_t h = static_cast<uint64_t>(bmi.biHeight < 0 ? -static_cast<int64_t>(bmi.biHeight) : bmi.biHeight);
  uint64_t size;
  // RGB rows are padded to four bytes: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes per
  // row, and 640x480 at 24 bits gives 1920 * 480 = 921600.
  if (bmi.biCompression == BI_RGB || bmi.biCompression == BI_BITFIELDS)
    size = ((w * bmi.biBitCount + 31) / 32) * 4 * h;
  else
    size = w * h * bmi.biBitCount / 8;
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

GUID SubtypeFromCompression(DWORD compression, WORD bitCount) {
  if (compression == BI_RGB) {
    // A bit count of 16 maps to RGB555, and counts other than the four listed give GUID_NULL.
    switch (bitCount) {
      case 24: return MEDIASUBTYPE_RGB24;
      case 32: return MEDIASUBTYPE_RGB32;
      case 16: return MEDIASUBTYPE_RGB555;
      case 8: return MEDIASUBTYPE_RGB8;
      default: return GUID_NULL;
    }
  }
  // FOURCC subtypes share the base {XXXXXXXX-0000-0010-8000-00AA00389B71}.
  GUID g = {compression, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
  return g;
}

MediaType::MediaType() { std::memset(&mt_, 0, sizeof(mt_)); }
MediaType::MediaType(const AM_MEDIA_TYPE& mt) : MediaType() { CopyMediaType(&mt_, &mt); }
MediaType::MediaType(const MediaType& o) : MediaType() { CopyMediaType(&mt_, &o.mt_); }
MediaType& MediaType::operator=(const MediaType& o) {
  if (this != &o) *this = o.mt_;
  return *this;
}
MediaType& MediaType::operator=(const AM_MEDIA_TYPE& mt) {
  if (&mt == &mt_) return *this;
  AM_MEDIA_TYPE copy;
  // Copied before clearing, so a failed copy keeps the current type and a source inside this
  // object's own format block is read intact.
  if (FAILED(CopyMediaType(&copy, &mt))) return *this;
  Clear();
  mt_ = copy;
  return *this;
}
MediaType::~MediaType() { FreeMediaType(mt_); }

void MediaType::Clear() {
  FreeMediaType(mt_);
  // FreeMediaType resets only the format and pUnk; zeroing the rest also makes Valid() false.
  std::memset(&mt_, 0, sizeof(mt_));
}

BYTE* MediaType::AllocFormat(ULONG size) {
  BYTE* p = static_cast<BYTE*>(CoTaskMemAlloc(size));
  if (!p) return nullptr;
  std::memset(p, 0, size);
  // The old block is freed only after the new one exists, so a failed allocation keeps the old
  // block.
  if (mt_.pbFormat) CoTaskMemFree(mt_.pbFormat);
  mt_.pbFormat = p;
  mt_.cbFormat = size;
  return p;
}

HRESULT BuildVideoInfoType(MediaType* out, LONG width, LONG height, WORD bitCount,
                           DWORD compression, REFERENCE_TIME avgTimePerFrame) {
  out->Clear();
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(out->AllocFormat(sizeof(VIDEOINFOHEADER)));
  if (!vih) return E_OUTOFMEMORY;
  vih->AvgTimePerFrame = avgTimePerFrame;
  BITMAPINFOHEADER& b = vih->bmiHeader;
  b.biSize = sizeof(BITMAPINFOHEADER);
  b.biWidth = width;
  b.biHeight = height;
  b.biPlanes = 1;
  b.biBitCount = bitCount;
  b.biCompression = compression;
  b.biSizeImage = DibImageSize(b);
  AM_MEDIA_TYPE* mt = out->Get();
  mt->majortype = MEDIATYPE_Video;
  mt->subtype = SubtypeFromCompression(compression, bitCount);
  mt->formattype = FORMAT_VideoInfo;
  mt->bFixedSizeSamples = TRUE;
  mt->bTemporalCompression = FALSE;
  mt->lSampleSize = b.biSizeImage;
  return S_OK;
}

}  // namespace qel::dshow
