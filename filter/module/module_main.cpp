// The filter module's entry points: class factories over the template table, registration as a
// video input device, and the DLL entry point.
#include <windows.h>
#include <dshow.h>
#include <uuids.h>

#include "build_identity.h"
#include "class_factory.h"
#include "control_pages.h"
#include "pin_page.h"
#include "settings_pages.h"
#include "com_ptr.h"
#include "module_state.h"
#include "registration.h"
#include "tandro_filter.h"

namespace tandro {
namespace {

using qel::dshow::ComPtr;

// The output pin is registered for the video major type with no particular subtype.
const REGPINTYPES kPinTypes = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};

// One output pin: not rendered, never zero or many instances, no required downstream filter or
// pin, one media type.
const REGFILTERPINS kPins = {
    const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kPinTypes};

// REGFILTER2 version 1 takes the rgPins layout; MERIT_DO_NOT_USE keeps automatic graph building
// from choosing the filter, so hosts reach it through the video input device category.
REGFILTER2 MakeRegistration() {
  REGFILTER2 r = {};
  r.dwVersion = 1;
  r.dwMerit = MERIT_DO_NOT_USE;
  r.cPins = 1;
  r.rgPins = &kPins;
  return r;
}

const REGFILTER2 kRegistration = MakeRegistration();
const qel::dshow::FilterSetup kSetup = {&kRegistration};

// DllGetClassObject and RegisterServer work from this table; only the filter's entry carries setup
// data, the property pages none.
const qel::dshow::FactoryTemplate kTemplates[] = {
    {kFilterName, &CLSID_Tandro, &CTandro::CreateInstance, nullptr, &kSetup},
    {L"Filter Property Page", &CLSID_FilterPropertyPage, &CFilterPropertyPage::CreateInstance, nullptr,
     nullptr},
    {L"Pin Property Page", &CLSID_PinPropertyPage, &CPinPropertyPage::CreateInstance, nullptr,
     nullptr},
    {L"Effect Property Page", &CLSID_EffectPropertyPage, &CEffectPropertyPage::CreateInstance, nullptr,
     nullptr},
    {L"Snapshot Property Page", &CLSID_SnapshotPropertyPage, &CSnapshotPropertyPage::CreateInstance, nullptr,
     nullptr},
    {L"ProcAmp Property Page", &CLSID_ProcAmpPropertyPage, &CProcAmpPropertyPage::CreateInstance,
     nullptr, nullptr},
    {L"CameraControl Property Page", &CLSID_CameraControlPropertyPage,
     &CCameraControlPropertyPage::CreateInstance, nullptr, nullptr},
};
// Count taken from the array, so adding an entry needs no other change (seven entries now).
const qel::dshow::TemplateTable kTable = {kTemplates, sizeof(kTemplates) / sizeof(kTemplates[0])};

// Uninitialises only when its own CoInitializeEx succeeded (S_FALSE included), so a thread already
// in another apartment mode is left as it was.
class ComInit {
 public:
  ComInit() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComInit() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }

 private:
  HRESULT hr_;
};

// The in-process filter mapper, used to write and remove the filter's entry under a device
// category.
HRESULT CreateMapper(ComPtr<IFilterMapper2>* mapper) {
  return CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                          mapper->PutVoid());
}

}  // namespace
}  // namespace tandro

extern "C" {

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return qel::dshow::GetClassObject(tandro::kTable, clsid, riid, ppv);
}

STDAPI DllCanUnloadNow() { return qel::dshow::CanUnloadNow(); }

// COM classes are registered first; if that fails the category entry is never written. The
// filter's name serves as the instance key that DllUnregisterServer passes back.
STDAPI DllRegisterServer() {
  HRESULT hr = qel::dshow::RegisterServer(tandro::kTable, TRUE);
  if (FAILED(hr)) return hr;
  tandro::ComInit com;
  qel::dshow::ComPtr<IFilterMapper2> mapper;
  hr = tandro::CreateMapper(&mapper);
  if (FAILED(hr)) return hr;
  return mapper->RegisterFilter(tandro::CLSID_Tandro, tandro::kFilterName, nullptr,
                                &CLSID_VideoInputDeviceCategory, tandro::kFilterName,
                                &tandro::kRegistration);
}

// Same order as registration: a failure removing the COM classes stops before the category entry
// is touched.
STDAPI DllUnregisterServer() {
  HRESULT hr = qel::dshow::RegisterServer(tandro::kTable, FALSE);
  if (FAILED(hr)) return hr;
  tandro::ComInit com;
  qel::dshow::ComPtr<IFilterMapper2> mapper;
  hr = tandro::CreateMapper(&mapper);
  if (FAILED(hr)) return hr;
  return mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, tandro::kFilterName, tandro::CLSID_Tandro);
}

// At detach the init routines run first, then only the weak filter pointer is forgotten; no COM
// release happens here.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) qel::dshow::RunInitRoutines(tandro::kTable, TRUE);
  if (reason == DLL_PROCESS_DETACH) {
    qel::dshow::RunInitRoutines(tandro::kTable, FALSE);
    tandro::QELVideoDeviceDettach();
  }
  return TRUE;
}

}  // extern "C"
