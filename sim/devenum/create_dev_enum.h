// The System Device Enumerator as seen by applications: the video input category lists the present,
// active video device-interface keys first and then everything Wine's enumerator lists for it; every
// other category is Wine's unchanged.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <wrl/client.h>

#include <atomic>

#include "module_state.h"

namespace qel::simdevenum {

class CreateDevEnum final : public ICreateDevEnum {
 public:
  explicit CreateDevEnum(Microsoft::WRL::ComPtr<ICreateDevEnum> wine) : m_wine(std::move(wine)) {}

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override;
  // ICreateDevEnum
  STDMETHODIMP CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD flags) override;

 private:
  ~CreateDevEnum() = default;
  std::atomic<ULONG> m_refs{1};
  Microsoft::WRL::ComPtr<ICreateDevEnum> m_wine;
  ModuleRef m_moduleRef;
};

}  // namespace qel::simdevenum
