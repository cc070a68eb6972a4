// IKsPropertySet::Get and QuerySupported of an output pin that reports one category (capture,
// still, preview): the only property such pins answer.
#pragma once

#include <windows.h>

namespace qel::dshow {

HRESULT PinCategoryGet(const GUID& category, REFGUID set, DWORD id, LPVOID data, DWORD dataLength,
                       DWORD* returned);
HRESULT PinCategoryQuerySupported(REFGUID set, DWORD id, DWORD* support);

}  // namespace qel::dshow
