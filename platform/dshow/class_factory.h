// Class factories over a module's template table, and the DllGetClassObject/DllCanUnloadNow
// helpers that a filter module's exports forward to.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstddef>

namespace qel::dshow {

class UnknownBase;

// What the registration writes for a filter: the record IFilterMapper2::RegisterFilter takes.
struct FilterSetup {
  const REGFILTER2* record;  // version 1 or 2
};

// Creates an object; returns it with no reference taken (the factory takes the first one) or null,
// with *hr telling why.
using CreateInstanceFn = UnknownBase* (*)(IUnknown* outer, HRESULT* hr);
// Called with TRUE when the module loads and FALSE when it unloads (from the module's DllMain).
using InitRoutineFn = void (*)(BOOL loading, const CLSID* clsid);

struct FactoryTemplate {
  const wchar_t* name;
  const CLSID* clsid;
  CreateInstanceFn create;
  InitRoutineFn init;        // may be null
  const FilterSetup* setup;  // null for objects that are not filters
};

// The module's template table, given once by the module (typically from a static array).
struct TemplateTable {
  const FactoryTemplate* templates;
  size_t count;
};

HRESULT GetClassObject(const TemplateTable& table, REFCLSID clsid, REFIID riid, void** ppv);
HRESULT CanUnloadNow();
// Runs every template's init routine; for the module's DllMain at attach (TRUE) and detach (FALSE).
void RunInitRoutines(const TemplateTable& table, BOOL loading);

}  // namespace qel::dshow
