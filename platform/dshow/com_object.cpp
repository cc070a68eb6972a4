/*
 * Module-wide atomic counts of live objects and server locks, read by the unload check, plus the
 * non-delegating IUnknown that every UnknownBase object answers with. An object's count starts at
 * zero, so whoever creates it takes the first reference, and the object is deleted when the count
 * returns to zero.
 */
#include "com_object.h"

namespace qel::dshow {
namespace {
std::atomic<LONG> g_objects{0};
std::atomic<LONG> g_locks{0};
}  // namespace

UnknownBase::UnknownBase(IUnknown* outer)
    : owner_(outer ? outer : NonDelegatingUnknown()) {
  ++g_objects;
}

UnknownBase::~UnknownBase() { --g_objects; }

HRESULT STDMETHODCALLTYPE UnknownBase::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown) return GetNonDelegatingUnknown(this, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE UnknownBase::NonDelegatingAddRef() { return static_cast<ULONG>(++refs_); }

ULONG STDMETHODCALLTYPE UnknownBase::NonDelegatingRelease() {
  LONG n = --refs_;
  if (n == 0) {
    // A destructor that takes and drops references to itself must not come back here.
    refs_ = 1;
    delete this;
  }
  // Clamped so a count that went below zero reports 0.
  return static_cast<ULONG>(n < 0 ? 0 : n);
}

HRESULT GetNonDelegatingUnknown(UnknownBase* o, void** ppv) {
  if (!ppv) return E_POINTER;
  IUnknown* u = o->NonDelegatingUnknown();
  *ppv = u;
  u->AddRef();
  return S_OK;
}

LONG ModuleObjectCount() { return g_objects.load(); }
LONG ModuleLockCount() { return g_locks.load(); }
void ModuleLock(bool lock) {
  if (lock)
    ++g_locks;
  else
    --g_locks;
}

HMODULE ThisModule() {
  HMODULE m = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &m);
  return m;
}

}  // namespace qel::dshow
