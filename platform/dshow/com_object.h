// The COM object base: a reference-counted non-delegating unknown that can be aggregated, and the
// module-wide counts of live objects and server locks behind DllCanUnloadNow.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>

namespace qel::dshow {

// The inner unknown of an aggregatable object. Its vtable has IUnknown's layout, so a pointer to it
// can stand as the object's own IUnknown when the object is not aggregated.
struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class UnknownBase : public INonDelegatingUnknown {
 public:
  // outer: the aggregating object's IUnknown, or null for a stand-alone object.
  explicit UnknownBase(IUnknown* outer);
  virtual ~UnknownBase();
  UnknownBase(const UnknownBase&) = delete;
  UnknownBase& operator=(const UnknownBase&) = delete;

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  // The unknown every interface delegates to: the outer one, or this object's own.
  IUnknown* GetOwner() const { return owner_; }
  IUnknown* NonDelegatingUnknown() {
    return reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this));
  }
  LONG RefCount() const { return refs_.load(); }

 protected:
  std::atomic<LONG> refs_{0};

 private:
  IUnknown* owner_;
};

// Hands out an interface pointer with one reference taken.
template <typename T>
HRESULT GetInterface(T* p, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = p;
  p->AddRef();
  return S_OK;
}

// Hands out the non-delegating unknown (the answer to IID_IUnknown).
HRESULT GetNonDelegatingUnknown(UnknownBase* o, void** ppv);

// Counts behind DllCanUnloadNow: live objects of this module and IClassFactory::LockServer locks.
LONG ModuleObjectCount();
LONG ModuleLockCount();
void ModuleLock(bool lock);

// The module (DLL or program) this code is linked into, from the address of its own code.
HMODULE ThisModule();

}  // namespace qel::dshow

// The three IUnknown methods of every interface of an object derived from UnknownBase.
#define QEL_DECLARE_IUNKNOWN                                                   \
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {              \
    return GetOwner()->QueryInterface(riid, ppv);                              \
  }                                                                            \
  STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }      \
  STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
