// simcamera.dll: the class factories of the simulated camera and of its property page, and their
// registration (the classes only; the device list creates the filter by its CLSID, so no filter
// record is written).
#include "class_factory.h"
#include "registration.h"
#include "sim_camera_filter.h"
#include "sim_camera_page.h"

namespace {

const qel::dshow::FactoryTemplate kTemplates[] = {
    {qel::sim::kSimCameraFilterName, &qel::sim::kSimCameraClsid, &qel::sim::SimCameraFilter::CreateInstance,
     nullptr, nullptr},
    {qel::sim::kSimCameraPageTitle, &qel::sim::kSimCameraPageClsid, &qel::sim::SimCameraPage::CreateInstance,
     nullptr, nullptr},
};
const qel::dshow::TemplateTable kTable = {kTemplates, sizeof(kTemplates) / sizeof(kTemplates[0])};

}  // namespace

extern "C" {
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return qel::dshow::GetClassObject(kTable, clsid, riid, ppv);
}
STDAPI DllCanUnloadNow() { return qel::dshow::CanUnloadNow(); }
STDAPI DllRegisterServer() { return qel::dshow::RegisterServer(kTable, TRUE); }
STDAPI DllUnregisterServer() { return qel::dshow::RegisterServer(kTable, FALSE); }
}
