// IEnumMoniker over a fixed list of monikers; clones share the list and keep their own position.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <wrl/client.h>

#include <atomic>
#include <memory>
#include <vector>

#include "module_state.h"

namespace qel::simdevenum {

using MonikerVector = std::vector<Microsoft::WRL::ComPtr<IMoniker>>;

class MonikerList final : public IEnumMoniker {
 public:
  explicit MonikerList(std::shared_ptr<const MonikerVector> items, size_t pos = 0)
      : m_items(std::move(items)), m_pos(pos) {}

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override;
  // IEnumMoniker
  STDMETHODIMP Next(ULONG count, IMoniker** out, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumMoniker** out) override;

 private:
  ~MonikerList() = default;
  std::atomic<ULONG> m_refs{1};
  std::shared_ptr<const MonikerVector> m_items;
  size_t m_pos;
  ModuleRef m_moduleRef;
};

}  // namespace qel::simdevenum
