// The simulated camera's own property page, as a real camera's driver has: one small page on the
// filter and on its capture pin that shows what the page was given and the capture format, so a
// program that opens the driver's pages (a "Filter Property Page" button, a pin-page dialog) has
// something to open. It changes nothing.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <strmif.h>

#include <string>

#include "com_ptr.h"
#include "property_page.h"

namespace qel::sim {

// {A9AA6923-6D39-4C25-AC57-D3863F2C4D90}, served by simcamera.dll.
inline constexpr wchar_t kSimCameraPageClsidText[] = L"{A9AA6923-6D39-4C25-AC57-D3863F2C4D90}";
inline constexpr CLSID kSimCameraPageClsid = {
    0xa9aa6923, 0x6d39, 0x4c25, {0xac, 0x57, 0xd3, 0x86, 0x3f, 0x2c, 0x4d, 0x90}};
inline constexpr wchar_t kSimCameraPageTitle[] = L"Simulated Camera";

// The pages list of the filter and of the capture pin (ISpecifyPropertyPages::GetPages): the one
// page. E_POINTER without a list, E_OUTOFMEMORY with an empty one.
HRESULT SimCameraPages(CAUUID* pages);

class SimCameraPage final : public qel::dshow::PropertyPageBase {
 public:
  static qel::dshow::UnknownBase* CreateInstance(IUnknown* outer, HRESULT* hr);
  explicit SimCameraPage(IUnknown* outer);

  // "Filter: <name>" or "Pin: <name>", and the capture format, as the page last showed them;
  // empty while not connected.
  const std::wstring& ObjectText() const { return objectText_; }
  const std::wstring& FormatText() const { return formatText_; }

 protected:
  // Takes a filter or a pin; E_NOINTERFACE for anything else.
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;

 private:
  void Describe();
  qel::dshow::ComPtr<IUnknown> object_;
  std::wstring objectText_, formatText_;
};

// "YUY2 640x480, 30 fps" of a video type; "(none)" for a type without a video header.
std::wstring SimFormatDescription(const AM_MEDIA_TYPE& mt);

}  // namespace qel::sim
