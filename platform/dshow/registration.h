// Registration of a module's classes: each template's class under HKCR\CLSID (InprocServer32 with
// ThreadingModel Both) and each filter's setup record through IFilterMapper2 in the legacy filter
// category. Unregistration removes both.
#pragma once

#include "class_factory.h"

#include <string>

namespace qel::dshow {

// register_ TRUE: writes every class and filter record; FALSE: removes them. Returns the first
// failure (later templates are not attempted after a failure when registering).
HRESULT RegisterServer(const TemplateTable& table, BOOL register_);

// The full path of the module this code is linked into.
std::wstring ThisModulePath();

// "{XXXXXXXX-XXXX-...}" of a GUID.
std::wstring GuidText(REFGUID g);

}  // namespace qel::dshow
