// AM_MEDIA_TYPE helpers: copy, free, compare, task-allocated copies for callers that own them,
// an owning wrapper, and VIDEOINFOHEADER building.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <amvideo.h>
#include <uuids.h>

#include <cstdint>

namespace qel::dshow {

// Frees the format block and the IUnknown of mt (not mt itself); mt is left empty.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees a type allocated with CreateMediaType (format block and the structure).
void DeleteMediaType(AM_MEDIA_TYPE* mt);
// Deep copy into dst (which must be empty or freed); E_OUTOFMEMORY leaves dst empty.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
// A task-allocated deep copy, for interfaces whose caller frees it with DeleteMediaType.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src);

// Major type, subtype, format type and the format block byte for byte.
bool MediaTypesEqual(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b);
// Whether candidate fits a partly given type: each of pattern's major type, subtype and format type
// that is not GUID_NULL must match (and a pattern format block, when present, byte for byte).
bool MatchesPartial(const AM_MEDIA_TYPE& candidate, const AM_MEDIA_TYPE& pattern);
// Whether major type, subtype and format type are all given.
bool IsFullySpecified(const AM_MEDIA_TYPE& mt);

// The VIDEOINFOHEADER of a type, or null when the type has no complete one.
const VIDEOINFOHEADER* VideoInfo(const AM_MEDIA_TYPE& mt);

// Bytes of a DIB image: rows of 4-byte aligned width*bits for RGB, width*height*bits/8 for YUV.
uint32_t DibImageSize(const BITMAPINFOHEADER& bmi);
// The subtype for a compression value (BI_RGB by bit count, or the FOURCC).
GUID SubtypeFromCompression(DWORD compression, WORD bitCount);
constexpr DWORD MakeFourcc(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<uint8_t>(a)) |
         (static_cast<DWORD>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<DWORD>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<DWORD>(static_cast<uint8_t>(d)) << 24);
}

// I420 is missing from mingw-w64's uuids.h: {30323449-0000-0010-8000-00AA00389B71}.
inline constexpr GUID kMediaSubtypeI420 = {0x30323449, 0x0000, 0x0010,
                                           {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// An owning AM_MEDIA_TYPE.
class MediaType {
 public:
  MediaType();
  MediaType(const AM_MEDIA_TYPE& mt);
  MediaType(const MediaType& o);
  MediaType& operator=(const MediaType& o);
  MediaType& operator=(const AM_MEDIA_TYPE& mt);
  ~MediaType();

  AM_MEDIA_TYPE* Get() { return &mt_; }
  const AM_MEDIA_TYPE* Get() const { return &mt_; }
  const AM_MEDIA_TYPE& operator*() const { return mt_; }
  const AM_MEDIA_TYPE* operator->() const { return &mt_; }
  AM_MEDIA_TYPE* operator->() { return &mt_; }
  bool Valid() const { return mt_.majortype != GUID_NULL; }
  void Clear();
  // Replaces the format block with size zeroed bytes; null on failure.
  BYTE* AllocFormat(ULONG size);

 private:
  AM_MEDIA_TYPE mt_;
};

// A video type with a VIDEOINFOHEADER: fixed-size samples of the DIB size, no temporal compression.
HRESULT BuildVideoInfoType(MediaType* out, LONG width, LONG height, WORD bitCount,
                           DWORD compression, REFERENCE_TIME avgTimePerFrame);

}  // namespace qel::dshow
