// Class factory of the stand-in: each instance wraps a fresh instance of Wine's builder.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "com_unknown.h"
#include "module_state.h"

namespace qel::simcapgraph {

class BuilderFactory final : public qel::dshow::ComObject<IClassFactory> {
 public:
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  STDMETHODIMP LockServer(BOOL lock) override;

 private:
  ~BuilderFactory() override = default;
  ModuleRef m_moduleRef;
};

}  // namespace qel::simcapgraph
