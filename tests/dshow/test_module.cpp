// A filter module made of the test filters: the factory table, registration and the exports.
#include "class_factory.h"
#include "registration.h"
#include "test_filters.h"

#include <uuids.h>

namespace qel::dshow::test {
namespace {

// Aggregation is refused with CLASS_E_NOAGGREGATION and a null object; otherwise the renderer's
// own Create supplies the object.
UnknownBase* CreateRenderer(IUnknown* outer, HRESULT* hr) {
  if (outer) {
    *hr = CLASS_E_NOAGGREGATION;
    return nullptr;
  }
  return TestRenderer::Create();
}

const REGPINTYPES kPinTypes = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};
// One output pin named Out: not rendered, neither zero nor many, tied to no particular filter or
// pin, and carrying the single video type above.
const REGFILTERPINS kPins = {const_cast<LPWSTR>(L"Out"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL,
                             nullptr, 1, &kPinTypes};
// Version 1 selects the rgPins form of REGFILTER2, and MERIT_DO_NOT_USE keeps the graph builder
// from choosing the filter on its own.
REGFILTER2 MakeRecord() {
  REGFILTER2 r = {};
  r.dwVersion = 1;
  r.dwMerit = MERIT_DO_NOT_USE;
  r.cPins = 1;
  r.rgPins = &kPins;
  return r;
}
const REGFILTER2 kRecord = MakeRecord();
const FilterSetup kSetup = {&kRecord};

// Only the source entry carries setup data; the renderer's entry has none.
const FactoryTemplate kTemplates[] = {
    {L"QEL Test Source", &kClsidTestSource, &TestSource::CreateInstance, nullptr, &kSetup},
    {L"QEL Test Renderer", &kClsidTestRenderer, &CreateRenderer, nullptr, nullptr},
};
// The count is written by hand and has to stay equal to the array's length.
const TemplateTable kTable = {kTemplates, 2};

}  // namespace
}  // namespace qel::dshow::test

using qel::dshow::test::kTable;

extern "C" {
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return qel::dshow::GetClassObject(kTable, clsid, riid, ppv);
}
STDAPI DllCanUnloadNow() { return qel::dshow::CanUnloadNow(); }
// Registering and unregistering share one routine, told apart by the flag.
STDAPI DllRegisterServer() { return qel::dshow::RegisterServer(kTable, TRUE); }
STDAPI DllUnregisterServer() { return qel::dshow::RegisterServer(kTable, FALSE); }
}
