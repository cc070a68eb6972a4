/*
 * Serves COM class objects from a table of factory templates. GetClassObject looks up the entry
 * whose CLSID matches and returns a new ClassFactory bound to it. That factory's CreateInstance
 * builds objects through the entry's create function. Module-wide object and lock counts decide
 * CanUnloadNow, and RunInitRoutines passes the loading flag to each entry's init routine.
 */
#include "class_factory.h"

#include "com_object.h"

#include <new>

namespace qel::dshow {
namespace {

class ClassFactory final : public UnknownBase, public IClassFactory {
 public:
  explicit ClassFactory(const FactoryTemplate* t) : UnknownBase(nullptr), t_(t) {}
  QEL_DECLARE_IUNKNOWN

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IClassFactory) return GetInterface(static_cast<IClassFactory*>(this), ppv);
    return UnknownBase::NonDelegatingQueryInterface(riid, ppv);
  }

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An aggregating caller may ask only for the inner unknown.
    if (outer && riid != IID_IUnknown) return E_NOINTERFACE;
    HRESULT hr = S_OK;
    UnknownBase* o = t_->create(outer, &hr);
    // create may return an object together with a failure code. In that case the object is still
    // released below and the code is returned.
    if (!o) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    // The temporary reference keeps the object alive across QueryInterface. Dropping it leaves
    // only the reference that a successful QueryInterface added.
    o->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = o->NonDelegatingQueryInterface(riid, ppv);
    o->NonDelegatingRelease();
    return hr;
  }

  STDMETHODIMP LockServer(BOOL lock) override {
    ModuleLock(lock != FALSE);
    return S_OK;
  }

 private:
  const FactoryTemplate* t_;
};

}  // namespace

HRESULT GetClassObject(const TemplateTable& table, REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Only IUnknown or IClassFactory can be asked of the class object.
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
  for (size_t i = 0; i < table.count; ++i) {
    const FactoryTemplate& t = table.templates[i];
    // Entries without a CLSID or a create function never match.
    if (t.clsid && *t.clsid == clsid && t.create) {
      auto* f = new (std::nothrow) ClassFactory(&t);
      if (!f) return E_OUTOFMEMORY;
      f->NonDelegatingAddRef();
      HRESULT hr = f->NonDelegatingQueryInterface(riid, ppv);
      f->NonDelegatingRelease();
      return hr;
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadNow() {
  // S_OK only when no objects are alive and no LockServer locks are held.
  return (ModuleObjectCount() == 0 && ModuleLockCount() == 0) ? S_OK : S_FALSE;
}

void RunInitRoutines(const TemplateTable& table, BOOL loading) {
  for (size_t i = 0; i < table.count; ++i)
    if (table.templates[i].init) table.templates[i].init(loading, table.templates[i].clsid);
}

}  // namespace qel::dshow
