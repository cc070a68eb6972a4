// Owner of an AM_MEDIA_TYPE that an interface allocated (GetStreamCaps, GetFormat).
#pragma once

#include <windows.h>
#include <strmif.h>
#include <amvideo.h>
#include <uuids.h>

namespace simhost {

inline void FreeMediaTypeContents(AM_MEDIA_TYPE& mt) {
  if (mt.cbFormat && mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  mt.cbFormat = 0;
  mt.pbFormat = nullptr;
  if (mt.pUnk) mt.pUnk->Release();
  mt.pUnk = nullptr;
}

class MediaTypePtr {
 public:
  MediaTypePtr() = default;
  ~MediaTypePtr() { Reset(); }
  MediaTypePtr(const MediaTypePtr&) = delete;
  MediaTypePtr& operator=(const MediaTypePtr&) = delete;
  AM_MEDIA_TYPE** Put() {
    Reset();
    return &m_mt;
  }
  AM_MEDIA_TYPE* Get() const { return m_mt; }
  AM_MEDIA_TYPE* operator->() const { return m_mt; }
  explicit operator bool() const { return m_mt != nullptr; }
  void Reset() {
    if (m_mt) {
      FreeMediaTypeContents(*m_mt);
      CoTaskMemFree(m_mt);
    }
    m_mt = nullptr;
  }

 private:
  AM_MEDIA_TYPE* m_mt = nullptr;
};

// The VIDEOINFOHEADER of a video type, or null when the format block is something else or short.
inline VIDEOINFOHEADER* VideoInfo(const AM_MEDIA_TYPE* mt) {
  if (!mt || mt->formattype != FORMAT_VideoInfo || !mt->pbFormat ||
      mt->cbFormat < sizeof(VIDEOINFOHEADER))
    return nullptr;
  return reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
}

}  // namespace simhost
