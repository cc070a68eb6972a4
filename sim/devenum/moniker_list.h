// IEnumMoniker over a fixed list of monikers; clones share the list and keep their own position.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <memory>
#include <vector>

#include "com_ptr.h"
#include "com_unknown.h"
#include "module_state.h"

namespace qel::simdevenum {

using MonikerVector = std::vector<qel::dshow::ComPtr<IMoniker>>;

class MonikerList final : public qel::dshow::ComObject<IEnumMoniker> {
 public:
  explicit MonikerList(std::shared_ptr<const MonikerVector> items, size_t pos = 0)
      : m_items(std::move(items)), m_pos(pos) {}

  // IEnumMoniker
  STDMETHODIMP Next(ULONG count, IMoniker** out, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumMoniker** out) override;

 private:
  ~MonikerList() override = default;
  std::shared_ptr<const MonikerVector> m_items;
  size_t m_pos;
  ModuleRef m_moduleRef;
};

}  // namespace qel::simdevenum
