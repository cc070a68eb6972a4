// simcamera.dll: the class factory of the simulated camera and its registration (the class only;
// the device list creates the filter by its CLSID, so no filter record is written).
#include "class_factory.h"
#include "registration.h"
#include "sim_camera_filter.h"

namespace {

const qel::dshow::FactoryTemplate kTemplates[] = {
    {qel::sim::kSimCameraFilterName, &qel::sim::kSimCameraClsid, &qel::sim::SimCameraFilter::CreateInstance,
     nullptr, nullptr},
};
const qel::dshow::TemplateTable kTable = {kTemplates, 1};

}  // namespace

extern "C" {
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return qel::dshow::GetClassObject(kTable, clsid, riid, ppv);
}
STDAPI DllCanUnloadNow() { return qel::dshow::CanUnloadNow(); }
STDAPI DllRegisterServer() { return qel::dshow::RegisterServer(kTable, TRUE); }
STDAPI DllUnregisterServer() { return qel::dshow::RegisterServer(kTable, FALSE); }
}
