// The Windows Media pieces of ASF capture that mingw-w64 does not declare: the WM ASF Writer's
// IConfigAsfWriter and the video stream's IWMVideoMediaProps, and the writer's class identifier.
#pragma once

#include <windows.h>
#include <wmsdkidl.h>

namespace qel::utility {

// {7C23220E-55BB-11D3-8B16-00C04FB6BD3D}
inline constexpr CLSID kClsidWMAsfWriter = {
    0x7c23220e, 0x55bb, 0x11d3, {0x8b, 0x16, 0x00, 0xc0, 0x4f, 0xb6, 0xbd, 0x3d}};
// {45086030-F7E4-486A-B504-826BB5792A3B}
inline constexpr IID kIidConfigAsfWriter = {
    0x45086030, 0xf7e4, 0x486a, {0xb5, 0x04, 0x82, 0x6b, 0xb5, 0x79, 0x2a, 0x3b}};
// {96406BCE-2B2B-11D3-B36B-00C04F6108FF}
inline constexpr IID kIidWMMediaProps = {
    0x96406bce, 0x2b2b, 0x11d3, {0xb3, 0x6b, 0x00, 0xc0, 0x4f, 0x61, 0x08, 0xff}};
// {96406BCF-2B2B-11D3-B36B-00C04F6108FF}
inline constexpr IID kIidWMVideoMediaProps = {
    0x96406bcf, 0x2b2b, 0x11d3, {0xb3, 0x6b, 0x00, 0xc0, 0x4f, 0x61, 0x08, 0xff}};

// The methods are declared in the interface's vtable order after IUnknown; calls go by slot, so
// this order must not change.
struct IConfigAsfWriter : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ConfigureFilterUsingProfileId(DWORD profileId) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentProfileId(DWORD* profileId) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConfigureFilterUsingProfileGuid(REFGUID profile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentProfileGuid(GUID* profile) = 0;
  // BuildAsfCaptureChain reads the profile through GetCurrentProfile, edits it and hands it back
  // here.
  virtual HRESULT STDMETHODCALLTYPE ConfigureFilterUsingProfile(IWMProfile* profile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentProfile(IWMProfile** profile) = 0;
  // BuildAsfCaptureChain turns indexing on for every ASF capture file.
  virtual HRESULT STDMETHODCALLTYPE SetIndexMode(BOOL indexFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIndexMode(BOOL* indexFile) = 0;
};

// Inherits the GetMediaType and SetMediaType slots that AdjustAsfProfile uses; the four methods
// below follow them in vtable order.
struct IWMVideoMediaProps : public IWMMediaProps {
  virtual HRESULT STDMETHODCALLTYPE GetMaxKeyFrameSpacing(LONGLONG* time) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMaxKeyFrameSpacing(LONGLONG time) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetQuality(DWORD* quality) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetQuality(DWORD quality) = 0;
};

}  // namespace qel::utility

// Binds each interface to its IID so that __uuidof works; the numbers must match
// kIidConfigAsfWriter and kIidWMVideoMediaProps above.
__CRT_UUID_DECL(qel::utility::IConfigAsfWriter, 0x45086030, 0xf7e4, 0x486a, 0xb5, 0x04, 0x82, 0x6b,
                0xb5, 0x79, 0x2a, 0x3b)
__CRT_UUID_DECL(qel::utility::IWMVideoMediaProps, 0x96406bcf, 0x2b2b, 0x11d3, 0xb3, 0x6b, 0x00,
                0xc0, 0x4f, 0x61, 0x08, 0xff)
