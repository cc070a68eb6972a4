// CLSID_CaptureGraphBuilder2 is ours, wrapping Wine's builder; every other class this DLL is asked
// for is the original module's.
#include <windows.h>
#include <strmif.h>
#include <uuids.h>

#include "capture_graph_builder.h"
#include "wrapping_factory.h"

namespace qel::standin {

const StandInServer kStandInServer = {
    CLSID_CaptureGraphBuilder2, L"CLSID\\{BF87B6E1-8C27-11d0-B3F0-00AA003761C5}\\InprocServer32",
    L"QelSimCapGraphOriginal", L"qcap.dll"};

IClassFactory* NewStandInFactory() {
  return new WrappingFactory<ICaptureGraphBuilder2, qel::simcapgraph::CaptureGraphBuilder>();
}

}  // namespace qel::standin
