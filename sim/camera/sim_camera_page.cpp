/*
 * Supplies the one-entry page list that the filter and the capture pin return from GetPages, a
 * short text summary of a video media type, and the page object itself. The page accepts only an
 * object that answers as a filter or a pin and keeps an IUnknown to it. On connect and on each
 * activation it rebuilds two strings: the object's name, and its format as read through
 * IAMStreamConfig::GetFormat. For a filter, that format comes from its first output pin offering
 * IAMStreamConfig. OnActivate writes both strings into the dialog's two controls, and OnDisconnect
 * drops the object and clears them.
 */
#include "sim_camera_page.h"

#include <strmif.h>
#include <uuids.h>

#include <new>

#include "media_type.h"
#include "module_folder.h"
#include "sim_camera_page_ids.h"

namespace qel::sim {

using qel::dshow::ComPtr;
using qel::dshow::QueryAs;

HRESULT SimCameraPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  // The count is zeroed before allocating, so a failed allocation still leaves the caller an empty
  // list with a count that matches.
  pages->cElems = 0;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) return E_OUTOFMEMORY;
  pages->cElems = 1;
  pages->pElems[0] = kSimCameraPageClsid;
  return S_OK;
}

std::wstring SimFormatDescription(const AM_MEDIA_TYPE& mt) {
  const VIDEOINFOHEADER* vih = qel::dshow::VideoInfo(mt);
  if (!vih) return L"(none)";
  const BITMAPINFOHEADER& b = vih->bmiHeader;
  std::wstring name;
  if (b.biCompression == BI_RGB) {
    name = L"RGB" + std::to_wstring(b.biBitCount);
  } else {
    // Any other compression is printed as its four-character code, taking the bytes from the
    // lowest to the highest.
    for (int i = 0; i < 4; ++i) name += static_cast<wchar_t>((b.biCompression >> (8 * i)) & 0xFF);
  }
  std::wstring text = name + L" " + std::to_wstring(b.biWidth) + L"x" + std::to_wstring(b.biHeight);
  if (vih->AvgTimePerFrame > 0) {
    // AvgTimePerFrame is in 100 ns units, and half a frame is added to round to the nearest rate:
    // 333333 gives 10166666 / 333333 = 30 fps.
    const long long fps = (10000000LL + vih->AvgTimePerFrame / 2) / vih->AvgTimePerFrame;
    text += L", " + std::to_wstring(fps) + L" fps";
  }
  return text;
}

namespace {

std::wstring FormatOf(IUnknown* pin) {
  auto config = QueryAs<IAMStreamConfig>(pin);
  AM_MEDIA_TYPE* mt = nullptr;
  // GetFormat allocates the type, which is freed with DeleteMediaType once it has been formatted.
  if (!config || FAILED(config->GetFormat(&mt)) || !mt) return L"(none)";
  std::wstring text = SimFormatDescription(*mt);
  qel::dshow::DeleteMediaType(mt);
  return text;
}

// The filter's capture pin: its first output pin with a stream configuration.
ComPtr<IPin> CapturePinOf(IBaseFilter* filter) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Put())) || !pins) return {};
  ComPtr<IPin> pin;
  // Enumeration stops at the first output pin that also answers IAMStreamConfig, or when Next
  // returns anything but S_OK.
  while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
    PIN_DIRECTION dir;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT && QueryAs<IAMStreamConfig>(pin.Get()))
      return pin;
  }
  return {};
}

}  // namespace

qel::dshow::UnknownBase* SimCameraPage::CreateInstance(IUnknown* outer, HRESULT* hr) {
  auto* page = new (std::nothrow) SimCameraPage(outer);
  // hr is written only on failure; on success the caller's value is left as it was.
  if (!page) *hr = E_OUTOFMEMORY;
  return page;
}

SimCameraPage::SimCameraPage(IUnknown* outer)
    : PropertyPageBase(outer, OwnModuleHandle(), IDD_SIM_CAMERA_PAGE, kSimCameraPageTitle) {}

HRESULT SimCameraPage::OnConnect(IUnknown* object) {
  // The check comes before object_ is replaced, so a refused object leaves any earlier connection
  // and its texts in place.
  if (!QueryAs<IBaseFilter>(object) && !QueryAs<IPin>(object)) return E_NOINTERFACE;
  object_ = QueryAs<IUnknown>(object);
  Describe();
  return S_OK;
}

HRESULT SimCameraPage::OnDisconnect() {
  object_ = {};
  objectText_.clear();
  formatText_.clear();
  return S_OK;
}

void SimCameraPage::Describe() {
  if (auto filter = QueryAs<IBaseFilter>(object_.Get())) {
    FILTER_INFO info{};
    // QueryFilterInfo adds a reference to the graph, which is dropped at once because only the
    // name is used; the zeroed info gives just "Filter: " if the query fails.
    if (SUCCEEDED(filter->QueryFilterInfo(&info)) && info.pGraph) info.pGraph->Release();
    objectText_ = std::wstring(L"Filter: ") + info.achName;
    ComPtr<IPin> capture = CapturePinOf(filter.Get());
    formatText_ = capture ? FormatOf(capture.Get()) : L"(none)";
  } else if (auto pin = QueryAs<IPin>(object_.Get())) {
    PIN_INFO info{};
    // QueryPinInfo likewise adds a reference to the owning filter, which is released straight
    // away.
    if (SUCCEEDED(pin->QueryPinInfo(&info)) && info.pFilter) info.pFilter->Release();
    objectText_ = std::wstring(L"Pin: ") + info.achName;
    formatText_ = FormatOf(pin.Get());
  }
}

HRESULT SimCameraPage::OnActivate() {
  // The format may have changed since the page was connected.
  Describe();
  // Both strings are rebuilt just above, so the dialog shows the format as it stands at
  // activation.
  SetDlgItemTextW(Window(), IDC_SIM_PAGE_OBJECT, objectText_.c_str());
  SetDlgItemTextW(Window(), IDC_SIM_PAGE_FORMAT, formatText_.c_str());
  return S_OK;
}

}  // namespace qel::sim
