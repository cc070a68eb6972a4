/*
 * Implements three property pages on a template base that holds one custom interface of the
 * connected object from OnConnect to OnDisconnect. The filter page reads mirror, flip, RGB gains
 * and white balance when it activates and writes each control change straight back through
 * IFilterEffects. Its gain scroll bars are enabled only while white balance is on. The effect page
 * shows the device name and, when the page library loads and exports a generic create, embeds that
 * dialog, which OnDisconnect destroys before it frees the library. The snapshot page forwards its
 * snapshot buttons and resize radio group to ISnapshotControl.
 */
#include "settings_pages.h"

#include <algorithm>
#include <new>

#include "module_folder.h"
#include "page_environment.h"
#include "page_resources.h"

namespace tandro {
namespace {

// This is the range of the gain scroll bars, and every position is clamped into it before it is
// stored or sent.
constexpr int kGainMin = 64;
constexpr int kGainMax = 255;
// The order of the bars gives the gain slot: red is 0, green is 1 and blue is 2.
constexpr int kGainBars[3] = {IDC_RED_GAIN, IDC_GREEN_GAIN, IDC_BLUE_GAIN};
// Resize type i maps to radio button IDC_RESIZE_NONE + i.
constexpr int kResizeTypes = 5;

template <class Page>
qel::dshow::UnknownBase* CreatePage(IUnknown* outer, HRESULT* hr) {
  auto* page = new (std::nothrow) Page(outer);
  if (!page && hr) *hr = E_OUTOFMEMORY;
  return page;
}

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

}  // namespace

template <class I>
CInterfacePage<I>::CInterfacePage(IUnknown* outer, int dialogId, std::wstring title,
                                  const IID& iid)
    : PropertyPageBase(outer, OwnModuleHandle(), dialogId, std::move(title)), iid_(iid) {}

template <class I>
HRESULT CInterfacePage<I>::OnConnect(IUnknown* object) {
  // The old interface is dropped first, so a failed connect leaves the page with no object.
  object_.Reset();
  if (!object || FAILED(object->QueryInterface(iid_, object_.PutVoid()))) {
    object_.Reset();
    return E_NOINTERFACE;
  }
  return S_OK;
}

template <class I>
HRESULT CInterfacePage<I>::OnDisconnect() {
  if (!object_) return E_UNEXPECTED;
  object_.Reset();
  return S_OK;
}

template <class I>
void CInterfacePage<I>::ShowDeviceName(const std::wstring& name) {
  SetDlgItemTextW(Window(), IDC_DEVICE_NAME, name.c_str());
}

// These explicit instantiations are needed because the template's member definitions exist only in
// this file.
template class CInterfacePage<IFilterEffects>;
template class CInterfacePage<IDeviceName>;
template class CInterfacePage<ISnapshotControl>;

// ---- Filter settings ----

CFilterPropertyPage::CFilterPropertyPage(IUnknown* outer)
    : CInterfacePage(outer, IDD_FILTER_PAGE, PageTitle(IDS_FILTER_TITLE, L"Filter Settings"),
                     IID_IFilterEffects) {}

qel::dshow::UnknownBase* CFilterPropertyPage::CreateInstance(IUnknown* outer, HRESULT* hr) {
  return CreatePage<CFilterPropertyPage>(outer, hr);
}

void CFilterPropertyPage::EnableGainBars(bool enable) {
  for (int id : kGainBars) EnableWindow(GetDlgItem(Window(), id), enable);
}

HRESULT CFilterPropertyPage::OnActivate() {
  IFilterEffects* f = Object();
  // With no interface, the controls stay as the dialog template drew them.
  if (!f) return S_OK;
  std::wstring name;
  f->GetDeviceName(&name);
  ShowDeviceName(name);
  int32_t mirror = 0, flip = 0, whiteBalance = 0;
  f->GetMirror(&mirror);
  f->GetFlip(&flip);
  CheckDlgButton(Window(), IDC_MIRROR, mirror ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(Window(), IDC_FLIP, flip ? BST_CHECKED : BST_UNCHECKED);
  f->GetRGBGain(&gains_[0], &gains_[1], &gains_[2]);
  for (int i = 0; i < 3; ++i) {
    HWND bar = GetDlgItem(Window(), kGainBars[i]);
    EnableScrollBar(bar, SB_CTL, ESB_ENABLE_BOTH);
    // The range is set without a redraw, and the SetScrollPos that follows redraws once.
    SetScrollRange(bar, SB_CTL, kGainMin, kGainMax, FALSE);
    SetScrollPos(bar, SB_CTL, gains_[i], TRUE);
  }
  f->GetWhiteBalanceEnable(&whiteBalance);
  CheckDlgButton(Window(), IDC_WHITE_BALANCE, whiteBalance ? BST_CHECKED : BST_UNCHECKED);
  EnableGainBars(whiteBalance != 0);
  return S_OK;
}

void CFilterPropertyPage::OnScroll(HWND bar, int request, int thumb) {
  IFilterEffects* f = Object();
  // A null bar handle gives id 0, which matches no gain bar, so the current gains are only sent
  // again.
  const int id = bar ? GetDlgCtrlID(bar) : 0;
  const int* which = std::find(std::begin(kGainBars), std::end(kGainBars), id);
  if (which != std::end(kGainBars)) {
    // Line steps move the position by 1 and page steps by 10, and the clamp below then keeps the
    // result in 64..255. For example, at 70 a page-left gives 60, which is clamped to 64.
    int p = GetScrollPos(bar, SB_CTL);
    switch (request) {
      case SB_LINELEFT: if (p > 0) p -= 1; break;
      case SB_LINERIGHT: if (p < 255) p += 1; break;
      case SB_PAGELEFT: if (p > 10) p -= 10; break;
      case SB_PAGERIGHT: if (p < 245) p += 10; break;
      // Only SB_THUMBTRACK takes the dragged position; SB_THUMBPOSITION and every other request
      // leave p unchanged.
      case SB_THUMBTRACK: p = thumb; break;
      default: break;
    }
    p = std::clamp(p, kGainMin, kGainMax);
    SetScrollPos(bar, SB_CTL, p, TRUE);
    // The bar's index in kGainBars selects the colour slot to update.
    gains_[which - std::begin(kGainBars)] = static_cast<uint8_t>(p);
  }
  // Sent on every message, also when it changed nothing.
  if (f) f->SetRGBGain(gains_[0], gains_[1], gains_[2]);
  SetDirty();
}

INT_PTR CFilterPropertyPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  IFilterEffects* f = Object();
  if (msg == WM_HSCROLL && Window()) {
    // lParam carries the scroll bar's handle, and the signed high word of wParam carries the thumb
    // position.
    OnScroll(reinterpret_cast<HWND>(lp), LOWORD(wp), static_cast<short>(HIWORD(wp)));
    return TRUE;
  }
  if (msg != WM_COMMAND || !Window() || !f) return FALSE;
  const int id = LOWORD(wp);
  // A checkbox's state is read only on a click notification, but any other notification from these
  // boxes still marks the page dirty.
  const bool clicked = HIWORD(wp) == BN_CLICKED;
  switch (id) {
    // Opens the device's own property page and returns without marking this page dirty.
    case IDC_DEVICE_PROPERTIES:
      f->ShowDevicePropertyPage(hwnd);
      return TRUE;
    case IDC_MIRROR:
      if (clicked) f->SetMirror(Checked(hwnd, IDC_MIRROR) ? 1 : 0);
      break;
    case IDC_FLIP:
      if (clicked) f->SetFlip(Checked(hwnd, IDC_FLIP) ? 1 : 0);
      break;
    case IDC_WHITE_BALANCE:
      if (clicked) {
        const bool on = Checked(hwnd, IDC_WHITE_BALANCE);
        f->SetWhiteBalanceEnable(on ? 1 : 0);
        EnableGainBars(on);
      }
      break;
    default:
      return FALSE;
  }
  SetDirty();
  return TRUE;
}

// ---- Effect settings ----

CEffectPropertyPage::CEffectPropertyPage(IUnknown* outer)
    : CInterfacePage(outer, IDD_EFFECT_PAGE, PageTitle(IDS_EFFECT_TITLE, L"Effect Settings"),
                     IID_IDeviceName) {}

qel::dshow::UnknownBase* CEffectPropertyPage::CreateInstance(IUnknown* outer, HRESULT* hr) {
  return CreatePage<CEffectPropertyPage>(outer, hr);
}

HRESULT CEffectPropertyPage::OnActivate() {
  // The device name is shown only when the page is connected, while the library dialog is tried
  // either way.
  if (IDeviceName* d = Object()) {
    std::wstring name;
    d->GetDeviceName(&name);
    ShowDeviceName(name);
  }
  // An effect dialog of the page library, should a library bring one.
  using CreateFn = int(__cdecl*)(HWND);
  if (library_.Load(CurrentPageEnvironment().LibraryPath())) {
    if (auto create = library_.Find<CreateFn>("QELP_CreateDialog")) create(Window());
  }
  return S_OK;
}

HRESULT CEffectPropertyPage::OnDisconnect() {
  // The base disconnect runs first and its result is returned, yet a loaded library is torn down
  // even when that result is E_UNEXPECTED.
  const HRESULT hr = CInterfacePage::OnDisconnect();
  if (library_.Loaded()) {
    using DestroyFn = int(__cdecl*)();
    if (auto destroy = library_.Find<DestroyFn>("QELP_DestroyDialog")) destroy();
    library_.Free();
  }
  return hr;
}

// ---- Snapshot settings ----

CSnapshotPropertyPage::CSnapshotPropertyPage(IUnknown* outer)
    : CInterfacePage(outer, IDD_SNAPSHOT_PAGE,
                     PageTitle(IDS_SNAPSHOT_TITLE, L"Snapshot Settings"), IID_ISnapshotControl) {}

qel::dshow::UnknownBase* CSnapshotPropertyPage::CreateInstance(IUnknown* outer, HRESULT* hr) {
  return CreatePage<CSnapshotPropertyPage>(outer, hr);
}

HRESULT CSnapshotPropertyPage::OnActivate() {
  ISnapshotControl* s = Object();
  if (!s) return S_OK;
  std::wstring name;
  s->GetDeviceName(&name);
  ShowDeviceName(name);
  // Starting at -1 means that if the getter leaves the value unchanged, no radio button is
  // checked; a type outside 0..4 also checks none.
  int32_t type = -1;
  s->GetResizeType(&type);
  for (int i = 0; i < kResizeTypes; ++i)
    CheckDlgButton(Window(), IDC_RESIZE_NONE + i, i == type ? BST_CHECKED : BST_UNCHECKED);
  return S_OK;
}

INT_PTR CSnapshotPropertyPage::OnReceiveMessage(HWND, UINT msg, WPARAM wp, LPARAM) {
  ISnapshotControl* s = Object();
  if (msg != WM_COMMAND || !Window() || !s) return FALSE;
  const int id = LOWORD(wp);
  switch (id) {
    // Snapshot actions go to the interface at once and do not mark the page dirty.
    case IDC_SNAPSHOT: s->RequestSnapshot(); return TRUE;
    case IDC_OPEN_PICTURES: s->OpenSnapshotFolder(); return TRUE;
    case IDC_MAX_SNAPSHOT: s->MaxSnapshot(); return TRUE;
    case IDC_STILL_SNAPSHOT: s->StillSnapshot(); return TRUE;
    default: break;
  }
  // This relies on the resize radio IDs running consecutively from IDC_RESIZE_NONE to
  // IDC_RESIZE_12M. The offset is sent as the resize type on any WM_COMMAND from those controls.
  if (id >= IDC_RESIZE_NONE && id <= IDC_RESIZE_12M) {
    s->SetResizeType(id - IDC_RESIZE_NONE);
    return TRUE;
  }
  return FALSE;
}

}  // namespace tandro
