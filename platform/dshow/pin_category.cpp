/*
 * The pin category property of IKsPropertySet: Get writes one GUID, and QuerySupported reports it
 * as get-only; any other property set or id is refused.
 */
#include <windows.h>
#include <dshow.h>

#include "pin_category.h"

namespace qel::dshow {

HRESULT PinCategoryGet(const GUID& category, REFGUID set, DWORD id, LPVOID data, DWORD dataLength,
                       DWORD* returned) {
  if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (!data && !returned) return E_POINTER;
  // The size is reported even when data is null, so a caller can ask for it first.
  if (returned) *returned = sizeof(GUID);
  if (!data) return S_OK;
  if (dataLength < sizeof(GUID)) return E_UNEXPECTED;
  *static_cast<GUID*>(data) = category;
  return S_OK;
}

HRESULT PinCategoryQuerySupported(REFGUID set, DWORD id, DWORD* support) {
  if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (support) *support = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

}  // namespace qel::dshow
