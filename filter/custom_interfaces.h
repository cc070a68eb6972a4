// The filter's own COM interfaces, used by its property pages inside the same module. Methods are
// in their vtable order after IUnknown; every method returns S_OK.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format_record.h"

namespace tandro {

#ifndef QEL_TANDRO_VGA
// {374FF5EB-EF35-4F59-9BD0-5322C1529589}
inline constexpr IID IID_IFilterEffects = {0x374ff5eb, 0xef35, 0x4f59, {0x9b, 0xd0, 0x53, 0x22, 0xc1, 0x52, 0x95, 0x89}};
// {A268748A-558C-4A2A-88C1-F44BC140C48A}
inline constexpr IID IID_IDeviceName = {0xa268748a, 0x558c, 0x4a2a, {0x88, 0xc1, 0xf4, 0x4b, 0xc1, 0x40, 0xc4, 0x8a}};
// {9118E284-EAE2-4D79-96CF-EC4E21DD31A2}
inline constexpr IID IID_ISnapshotControl = {0x9118e284, 0xeae2, 0x4d79, {0x96, 0xcf, 0xec, 0x4e, 0x21, 0xdd, 0x31, 0xa2}};
// {21692CFE-91F9-4A23-9A92-063385D29AAF}
inline constexpr IID IID_IPinSettings = {0x21692cfe, 0x91f9, 0x4a23, {0x9a, 0x92, 0x06, 0x33, 0x85, 0xd2, 0x9a, 0xaf}};
#else
// {77AFCAA6-C1F6-444C-86AD-A6970E8EAC05}
inline constexpr IID IID_IFilterEffects = {0x77afcaa6, 0xc1f6, 0x444c, {0x86, 0xad, 0xa6, 0x97, 0x0e, 0x8e, 0xac, 0x05}};
// {998B0DE0-12E0-4D43-85F5-00385CC70364}
inline constexpr IID IID_IDeviceName = {0x998b0de0, 0x12e0, 0x4d43, {0x85, 0xf5, 0x00, 0x38, 0x5c, 0xc7, 0x03, 0x64}};
// {0AA51A29-9411-44AC-BA3F-EC81B20B2ACA}
inline constexpr IID IID_ISnapshotControl = {0x0aa51a29, 0x9411, 0x44ac, {0xba, 0x3f, 0xec, 0x81, 0xb2, 0x0b, 0x2a, 0xca}};
// {5554DD67-02A6-4CFA-9306-CDD8196E24AD}
inline constexpr IID IID_IPinSettings = {0x5554dd67, 0x02a6, 0x4cfa, {0x93, 0x06, 0xcd, 0xd8, 0x19, 0x6e, 0x24, 0xad}};
#endif

// The IIDs above differ between the VGA build and the other, so a page of one build gets no answer
// from the other build's filter for any of these four interfaces. Declaration order fixes each
// method's vtable slot, so a new method goes only at the end of its interface.
struct IFilterEffects : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ShowDevicePropertyPage(HWND owner) = 0;
  // Strings and vectors cross these interfaces as C++ library objects rather than COM types, so
  // both sides must be built against the same standard library layout.
  virtual HRESULT STDMETHODCALLTYPE GetDeviceName(std::wstring* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMirror(int32_t mirror) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFlip(int32_t flip) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMirror(int32_t* mirror) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFlip(int32_t* flip) = 0;
  // Each gain is one byte, so every channel ranges from 0 to 255.
  virtual HRESULT STDMETHODCALLTYPE SetRGBGain(uint8_t red, uint8_t green, uint8_t blue) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRGBGain(uint8_t* red, uint8_t* green, uint8_t* blue) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWhiteBalanceEnable(int32_t enable) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWhiteBalanceEnable(int32_t* enable) = 0;
};

// GetDeviceName is the first slot after IUnknown here and in ISnapshotControl and IPinSettings,
// but the second in IFilterEffects, so a pointer to one interface may not be called through
// another's declaration.
struct IDeviceName : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDeviceName(std::wstring* name) = 0;
};

struct ISnapshotControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDeviceName(std::wstring* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE RequestSnapshot() = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenSnapshotFolder() = 0;
  virtual HRESULT STDMETHODCALLTYPE MaxSnapshot() = 0;
  virtual HRESULT STDMETHODCALLTYPE StillSnapshot() = 0;
  // The resize type is a plain int32_t; nothing declared here limits its values.
  virtual HRESULT STDMETHODCALLTYPE SetResizeType(int32_t type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResizeType(int32_t* type) = 0;
};

struct IPinSettings : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDeviceName(std::wstring* name) = 0;
  // Fills a vector the caller owns; each FormatRecord carries the physical pin's capability record
  // along with its size and subtype.
  virtual HRESULT STDMETHODCALLTYPE GetFormatList(std::vector<FormatRecord>* list) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentSize(int32_t* width, int32_t* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE SelectFormat(int32_t index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRgb32Flag(int32_t* flag) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFormatCount(int32_t* count) = 0;
};

}  // namespace tandro
