#include "control_pages.h"

#include <new>

#include "module_folder.h"
#include "page_library_bridge.h"
#include "page_resources.h"

namespace tandro {
namespace {

constexpr IID kProcAmpPageInterface = {
    0x330d8ea3, 0xc7c6, 0x4810, {0xbd, 0x24, 0x4b, 0x3b, 0x36, 0x64, 0x7a, 0x92}};
constexpr IID kCameraControlPageInterface = {
    0xccad42ff, 0x835a, 0x4a84, {0x92, 0xc3, 0xa5, 0xa7, 0x5f, 0x2c, 0x79, 0xab}};

template <class Page>
qel::dshow::UnknownBase* CreatePage(IUnknown* outer, HRESULT* hr) {
  auto* page = new (std::nothrow) Page(outer);
  if (!page && hr) *hr = E_OUTOFMEMORY;
  return page;
}

}  // namespace

CControlPropertyPage::CControlPropertyPage(IUnknown* outer, int dialogId, UINT titleId,
                                           const wchar_t* fallbackTitle,
                                           const IID& keptInterface, ControlGroup group)
    : PropertyPageBase(outer, OwnModuleHandle(), dialogId, PageTitle(titleId, fallbackTitle)),
      keptInterface_(keptInterface),
      group_(group) {}

HRESULT STDMETHODCALLTYPE CControlPropertyPage::NonDelegatingQueryInterface(REFIID riid,
                                                                            void** ppv) {
  if (!ppv) return E_POINTER;
  return PropertyPageBase::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CControlPropertyPage::OnConnect(IUnknown* object) {
  kept_.Reset();
  if (object) object->QueryInterface(keptInterface_, kept_.PutVoid());
  // Nothing gives that interface and nothing needs it: refusing the connection would make every
  // frame that checks SetObjects drop the page.
  return S_OK;
}

HRESULT CControlPropertyPage::OnDisconnect() {
  kept_.Reset();
  // A page whose library never loaded (never activated, or no library) stores nothing.
  if (!library_.Loaded()) return S_OK;
  CurrentPageEnvironment().Save(group_);
  DestroyControlDialog(library_, group_);
  library_.Free();
  return S_OK;
}

HRESULT CControlPropertyPage::OnActivate() {
  // The dialog shows the remembered values where there are any: they must be known by now.
  CurrentPageEnvironment().LoadStoredOnce();
  if (group_ == ControlGroup::ProcAmp)
    ShowProcAmpDialog(library_, Window());
  else
    ShowCameraControlDialog(library_, Window());
  // So that the frame's Apply button is enabled.
  SetDirty();
  return S_OK;
}

CProcAmpPropertyPage::CProcAmpPropertyPage(IUnknown* outer)
    : CControlPropertyPage(outer, IDD_PROCAMP_PAGE, IDS_PROCAMP_TITLE, L"Video Proc Amp",
                           kProcAmpPageInterface, ControlGroup::ProcAmp) {}

qel::dshow::UnknownBase* CProcAmpPropertyPage::CreateInstance(IUnknown* outer, HRESULT* hr) {
  return CreatePage<CProcAmpPropertyPage>(outer, hr);
}

CCameraControlPropertyPage::CCameraControlPropertyPage(IUnknown* outer)
    : CControlPropertyPage(outer, IDD_CAMERACONTROL_PAGE, IDS_CAMERACONTROL_TITLE,
                           L"Camera Control", kCameraControlPageInterface,
                           ControlGroup::CameraControl) {}

qel::dshow::UnknownBase* CCameraControlPropertyPage::CreateInstance(IUnknown* outer,
                                                                    HRESULT* hr) {
  return CreatePage<CCameraControlPropertyPage>(outer, hr);
}

}  // namespace tandro
