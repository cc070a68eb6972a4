// simaudio.dll: the class factory of the simulated audio source and its class registration (the
// device list creates it by its CLSID, so no filter record is written).
#include "class_factory.h"
#include "registration.h"
#include "sim_audio_filter.h"
#include "sim_audio_ids.h"

namespace {

const qel::dshow::FactoryTemplate kTemplates[] = {
    {qel::sim::kSimAudioFilterName, &qel::sim::kSimAudioClsid,
     &qel::sim::SimAudioFilter::CreateInstance, nullptr, nullptr},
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
