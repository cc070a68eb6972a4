/*
 * Runs the capture pin's format page by driving the page library's capture-pin dialog through
 * named exports. OnConnect keeps the pin's IPinSettings. OnActivate loads the library, creates the
 * dialog, fills it with the offered formats and preselects the record that matches the pin's
 * current media type. OnDeactivate saves the dialog's choice in cached_ so that OnApplyChanges
 * still works after the dialog's window has gone. Apply matches the choice against the format list
 * by name and size, sets the capture interval and selects the format by its list position, and
 * OnDisconnect destroys the dialog, frees the library and clears the cache.
 */
#include "pin_page.h"

#include <cstdlib>
#include <new>

#include "module_folder.h"
#include "page_environment.h"
#include "page_resources.h"
#include "property_page_contract.h"

namespace tandro {
namespace {

using CreateFn = decltype(&QELP_CreateDialog_VideoCapturePin);
using DestroyFn = decltype(&QELP_DestroyDialog_VideoCapturePin);
using AddOutputSizeFn = decltype(&QELP_CVideoCapturePin_AddOutputSize);
using AssignComboFn = decltype(&QELP_CVideoCapturePin_AssignCombo);
using GetOutputSizeFn = decltype(&QELP_CVideoCapturePin_GetOutputSize);
using SetCurSelFn = decltype(&QELP_CVideoCapturePin_SetCurSel);
using SetIntervalFn = decltype(&QELP_CVideoCapturePin_SetCurrentFormatFrameInterval);
using GetIntervalIdxFn = decltype(&QELP_CVideoCapturePin_GetFrameIntervalIdx);

// A record with a zero width or a zero height is skipped both when the dialog is filled and when a
// choice is applied.
bool Offered(const FormatRecord& r) { return r.width != 0 && r.height != 0; }

// The record the pin's current type stands for; -1 when none does.
int CurrentIndex(IPinSettings* pin, const std::vector<FormatRecord>& list) {
  qel::dshow::ComPtr<IAMStreamConfig> config;
  // A pin without IAMStreamConfig cannot report its current type, so no record is matched.
  if (FAILED(pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid()))) return -1;
  AM_MEDIA_TYPE* mt = nullptr;
  if (FAILED(config->GetFormat(&mt)) || !mt) return -1;
  int found = -1;
  // Only VIDEOINFOHEADER formats with a block large enough to read are compared; any other type
  // leaves found at -1 but is still freed below.
  if (mt->formattype == FORMAT_VideoInfo && mt->pbFormat &&
      mt->cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const BITMAPINFOHEADER& bmi = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader;
    for (size_t i = 0; i < list.size() && found < 0; ++i) {
      const FormatRecord& r = list[i];
      // Height is compared as an absolute value because a negative biHeight marks a top-down
      // bitmap, so a type of 640 by -480 matches a 640x480 record. The first matching record wins.
      if (Offered(r) && r.subtype == mt->subtype && r.width == bmi.biWidth &&
          r.height == std::abs(bmi.biHeight))
        found = static_cast<int>(i);
    }
  }
  // The media type from GetFormat belongs to the caller, which frees the format block, releases
  // any held IUnknown and then frees the structure itself.
  if (mt->cbFormat && mt->pbFormat) CoTaskMemFree(mt->pbFormat);
  if (mt->pUnk) mt->pUnk->Release();
  CoTaskMemFree(mt);
  return found;
}

std::vector<FormatRecord> FormatsOf(IPinSettings* pin) {
  std::vector<FormatRecord> list;
  // A null pin gives an empty list, so the dialog gets no formats and apply finds no match.
  if (pin) pin->GetFormatList(&list);
  return list;
}

}  // namespace

CPinPropertyPage::CPinPropertyPage(IUnknown* outer)
    : PropertyPageBase(outer, OwnModuleHandle(), IDD_PIN_PAGE,
                       PageTitle(IDS_PIN_TITLE, L"Stream Format")) {}

qel::dshow::UnknownBase* CPinPropertyPage::CreateInstance(IUnknown* outer, HRESULT* hr) {
  auto* page = new (std::nothrow) CPinPropertyPage(outer);
  // On allocation failure a null page is returned, and hr, when one is given, reports
  // E_OUTOFMEMORY.
  if (!page && hr) *hr = E_OUTOFMEMORY;
  return page;
}

HRESULT STDMETHODCALLTYPE CPinPropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  return PropertyPageBase::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CPinPropertyPage::OnConnect(IUnknown* object) {
  pin_.Reset();
  // A failed query leaves pin_ empty, so the later steps see no pin.
  if (!object || FAILED(object->QueryInterface(IID_IPinSettings, pin_.PutVoid()))) {
    pin_.Reset();
    return E_NOINTERFACE;
  }
  return S_OK;
}

HRESULT CPinPropertyPage::OnDisconnect() {
  // A disconnect without a successful connect before it is refused.
  if (!pin_) return E_UNEXPECTED;
  pin_.Reset();
  // The dialog is destroyed while the library that holds its code is still loaded, and only then
  // is the library freed.
  if (library_.Loaded()) {
    if (auto destroy = library_.Find<DestroyFn>("QELP_DestroyDialog_VideoCapturePin")) destroy();
    library_.Free();
  }
  cached_ = Choice();
  return S_OK;
}

HRESULT CPinPropertyPage::OnActivate() {
  // The page is marked dirty as soon as it activates, before the user changes anything.
  SetDirty();
  ShowVideoCapturePinDialog(Window());
  return S_OK;
}

HRESULT CPinPropertyPage::OnDeactivate() {
  cached_ = ReadChoice();
  return S_OK;
}

HRESULT CPinPropertyPage::OnApplyChanges() {
  ApplyVideoCapturePinDialog();
  return S_OK;
}

void CPinPropertyPage::ShowVideoCapturePinDialog(HWND parent) {
  if (!library_.Load(CurrentPageEnvironment().LibraryPath())) return;
  auto create = library_.Find<CreateFn>("QELP_CreateDialog_VideoCapturePin");
  auto add = library_.Find<AddOutputSizeFn>("QELP_CVideoCapturePin_AddOutputSize");
  auto assign = library_.Find<AssignComboFn>("QELP_CVideoCapturePin_AssignCombo");
  auto setInterval = library_.Find<SetIntervalFn>("QELP_CVideoCapturePin_SetCurrentFormatFrameInterval");
  auto setCurSel = library_.Find<SetCurSelFn>("QELP_CVideoCapturePin_SetCurSel");
  // Each missing export is skipped on its own, so a library without the create export still gets
  // the fill and selection calls.
  if (create) create(parent);
  const std::vector<FormatRecord> list = FormatsOf(pin_.Get());
  if (add) {
    for (const FormatRecord& r : list) {
      // The placeholders (and any record without a size) are not offered.
      if (Offered(r))
        add(r.name, r.width, r.height, r.caps.MaxFrameInterval, r.caps.MinFrameInterval);
    }
  }
  if (assign) assign();
  // When the current type matches no offered record, no interval or selection is pushed into the
  // dialog.
  const int i = pin_ ? CurrentIndex(pin_.Get(), list) : -1;
  if (i < 0) return;
  const FormatRecord& r = list[static_cast<size_t>(i)];
  // The dialog starts at the format's shortest interval.
  if (setInterval) setInterval(r.caps.MaxFrameInterval, r.caps.MinFrameInterval);
  if (setCurSel) setCurSel(r.name, r.width, r.height);
}

CPinPropertyPage::Choice CPinPropertyPage::ReadChoice() const {
  Choice c;
  auto getSize = library_.Find<GetOutputSizeFn>("QELP_CVideoCapturePin_GetOutputSize");
  auto getIndex = library_.Find<GetIntervalIdxFn>("QELP_CVideoCapturePin_GetFrameIntervalIdx");
  // Without both getters the returned Choice stays invalid, and apply then changes nothing.
  if (!getSize || !getIndex) return c;
  // The buffer is one character wider than the name limit and starts zeroed.
  wchar_t name[qelp::kFormatNameChars + 1] = {};
  getSize(name, &c.width, &c.height);
  getIndex(&c.intervalIndex);
  c.name = name;
  // A zero width or a zero height means nothing is selected.
  c.valid = c.width != 0 && c.height != 0;
  return c;
}

void CPinPropertyPage::ApplyVideoCapturePinDialog() {
  if (!library_.Loaded() || !pin_) return;
  // While shown, the dialog's choice; once the dialog has gone, the one taken when it went.
  const Choice c = Window() ? ReadChoice() : cached_;
  if (!c.valid) return;
  const std::vector<FormatRecord> list = FormatsOf(pin_.Get());
  size_t i = 0;
  // The first offered record with the same name and size wins, and i ends at list.size() when no
  // record matches.
  for (; i < list.size(); ++i) {
    const FormatRecord& r = list[i];
    if (Offered(r) && c.name == r.name && c.width == r.width && c.height == r.height) break;
  }
  // A choice no format carries changes nothing (a placeholder has no interval to take).
  if (i == list.size()) return;
  const FormatRecord& r = list[i];
  // Index 0 stores the record's MinFrameInterval and index 1 its MaxFrameInterval, while any other
  // index sets no interval but still selects the format. For example, index 1 matched at record 3
  // stores record 3's MaxFrameInterval for format 3.
  if (c.intervalIndex == 0) CurrentPageEnvironment().SetCaptureInterval(i, r.caps.MinFrameInterval);
  if (c.intervalIndex == 1) CurrentPageEnvironment().SetCaptureInterval(i, r.caps.MaxFrameInterval);
  // The position in the list read above is passed as the format index.
  pin_->SelectFormat(static_cast<int32_t>(i));
}

}  // namespace tandro
