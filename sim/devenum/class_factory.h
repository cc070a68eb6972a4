// Class factory of the stand-in: each instance wraps a fresh instance of Wine's enumerator.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>

#include "module_state.h"

namespace qel::simdevenum {

class DevEnumFactory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  STDMETHODIMP LockServer(BOOL lock) override;

 private:
  ~DevEnumFactory() = default;
  std::atomic<ULONG> m_refs{1};
  ModuleRef m_moduleRef;
};

}  // namespace qel::simdevenum
