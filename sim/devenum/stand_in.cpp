// CLSID_SystemDeviceEnum is ours, wrapping Wine's enumerator; every other class this DLL is asked
// for is Wine's devenum.dll's.
#include <windows.h>
#include <strmif.h>
#include <uuids.h>

#include "create_dev_enum.h"
#include "wrapping_factory.h"

namespace qel::standin {

const StandInServer kStandInServer = {
    CLSID_SystemDeviceEnum, L"CLSID\\{62BE5D10-60EB-11d0-BD3B-00A0C911CE86}\\InprocServer32",
    L"QelSimDevEnumOriginal", L"devenum.dll"};

IClassFactory* NewStandInFactory() {
  return new WrappingFactory<ICreateDevEnum, qel::simdevenum::CreateDevEnum>();
}

}  // namespace qel::standin
