#include "control_pages.h"

#include <new>

#include "build_identity.h"
#include "module_folder.h"
#include "page_library_bridge.h"
#include "page_resources.h"
#include "resource_ids.h"

namespace tandro {
namespace {

constexpr const IID& kProcAmpPageInterface = kIdentity.procAmpPageInterface;
constexpr const IID& kCameraControlPageInterface = kIdentity.cameraControlPageInterface;
// The module's resources are numbered as the build's identity says.
static_assert(kIdentity.procAmpDialog == IDD_PROCAMP_PAGE &&
              kIdentity.cameraControlDialog == IDD_CAMERACONTROL_PAGE &&
              kIdentity.procAmpTitle == IDS_PROCAMP_TITLE &&
              kIdentity.cameraControlTitle == IDS_CAMERACONTROL_TITLE);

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
    : CControlPropertyPage(outer, kIdentity.procAmpDialog, kIdentity.procAmpTitle, L"Video Proc Amp",
                           kProcAmpPageInterface, ControlGroup::ProcAmp) {}

qel::dshow::UnknownBase* CProcAmpPropertyPage::CreateInstance(IUnknown* outer, HRESULT* hr) {
  return CreatePage<CProcAmpPropertyPage>(outer, hr);
}

CCameraControlPropertyPage::CCameraControlPropertyPage(IUnknown* outer)
    : CControlPropertyPage(outer, kIdentity.cameraControlDialog, kIdentity.cameraControlTitle,
                           L"Camera Control", kCameraControlPageInterface,
                           ControlGroup::CameraControl) {}

qel::dshow::UnknownBase* CCameraControlPropertyPage::CreateInstance(IUnknown* outer,
                                                                    HRESULT* hr) {
  return CreatePage<CCameraControlPropertyPage>(outer, hr);
}

}  // namespace tandro
