// The AVI Mux's interleaving control, which mingw-w64's strmif.h does not declare. Wine's AVI Mux
// writes only in full interleaving mode and refuses to run in any other.
#pragma once

#include <windows.h>
#include <strmif.h>

namespace simhost {

enum InterleavingMode {
  kInterleaveNone = 0,
  kInterleaveCapture = 1,
  kInterleaveFull = 2,
  kInterleaveNoneBuffered = 3,
};

// {BEE3D220-157B-11D0-BD23-00A0C911CE86}
inline constexpr IID kIidConfigInterleaving = {
    0xbee3d220, 0x157b, 0x11d0, {0xbd, 0x23, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86}};

struct IConfigInterleaving : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE put_Mode(InterleavingMode mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Mode(InterleavingMode* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Interleaving(const REFERENCE_TIME* interleave,
                                                     const REFERENCE_TIME* preroll) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Interleaving(REFERENCE_TIME* interleave,
                                                     REFERENCE_TIME* preroll) = 0;
};

}  // namespace simhost
