// The System Device Enumerator as seen by applications: the video input category lists the present,
// active video device-interface keys first and then everything Wine's enumerator lists for it; every
// other category is Wine's unchanged.
#pragma once

#include <windows.h>
#include <strmif.h>


#include "com_ptr.h"
#include "com_unknown.h"
#include "module_state.h"

namespace qel::simdevenum {

class CreateDevEnum final : public qel::dshow::ComObject<ICreateDevEnum> {
 public:
  explicit CreateDevEnum(qel::dshow::ComPtr<ICreateDevEnum> wine) : m_wine(std::move(wine)) {}

  // ICreateDevEnum
  STDMETHODIMP CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD flags) override;

 private:
  ~CreateDevEnum() override = default;
  qel::dshow::ComPtr<ICreateDevEnum> m_wine;
  ModuleRef m_moduleRef;
};

}  // namespace qel::simdevenum
