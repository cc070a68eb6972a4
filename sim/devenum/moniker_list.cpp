/*
 * Walks a shared moniker vector from m_pos; each moniker handed out is AddRef'd for the caller.
 */
#include "moniker_list.h"

namespace qel::simdevenum {

STDMETHODIMP MonikerList::Next(ULONG count, IMoniker** out, ULONG* fetched) {
  if (!out) return E_POINTER;
  if (count > 1 && !fetched) return E_INVALIDARG;
  ULONG n = 0;
  while (n < count && m_pos < m_items->size()) {
    out[n] = (*m_items)[m_pos++].Get();
    out[n]->AddRef();
    ++n;
  }
  if (fetched) *fetched = n;
  // S_FALSE when the list ran out before count monikers were given.
  return n == count ? S_OK : S_FALSE;
}

STDMETHODIMP MonikerList::Skip(ULONG count) {
  size_t left = m_items->size() - m_pos;
  // Skipping past the end stops at the end and reports S_FALSE.
  if (count > left) {
    m_pos = m_items->size();
    return S_FALSE;
  }
  m_pos += count;
  return S_OK;
}

STDMETHODIMP MonikerList::Reset() {
  m_pos = 0;
  return S_OK;
}

STDMETHODIMP MonikerList::Clone(IEnumMoniker** out) {
  if (!out) return E_POINTER;
  *out = new MonikerList(m_items, m_pos);
  return S_OK;
}

}  // namespace qel::simdevenum
