// IUnknown over a list of interfaces, for small COM objects outside the
// DirectShow base classes (stand-ins, probes, callbacks). Each object answers
// QueryInterface for itself: IID_IUnknown and the IID of every listed
// interface, then whatever its own QueryMore adds (an interface's bases). Three
// lifetimes: deleted at the last Release, counted but kept by its owner, and
// not counted.
#pragma once

#include <unknwn.h>
#include <windows.h>

#include <atomic>

namespace qel::dshow {

template <typename First, typename... Rest>
class InterfaceList : public First, public Rest... {
public:
  STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv)
      return E_POINTER;
    IUnknown *found = riid == IID_IUnknown
                          ? static_cast<IUnknown *>(static_cast<First *>(this))
                          : Find<First, Rest...>(riid);
    if (!found)
      found = QueryMore(riid);
    *ppv = found;
    if (!found)
      return E_NOINTERFACE;
    found->AddRef();
    return S_OK;
  }

protected:
  InterfaceList() = default;
  virtual ~InterfaceList() = default;
  InterfaceList(const InterfaceList &) = delete;
  InterfaceList &operator=(const InterfaceList &) = delete;

  // Interfaces beyond the list, as the interface pointer that answers them;
  // null for none.
  virtual IUnknown *QueryMore(REFIID) { return nullptr; }

private:
  template <typename I, typename... More> IUnknown *Find(REFIID riid) {
    if (riid == __uuidof(I))
      return static_cast<I *>(this);
    if constexpr (sizeof...(More) > 0)
      return Find<More...>(riid);
    else
      return nullptr;
  }
};

// Made with a count of one (adopt it with ComPtr::Attach); deletes itself at
// the last Release.
template <typename... Interfaces>
class ComObject : public InterfaceList<Interfaces...> {
public:
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --refs_;
    if (n == 0)
      delete this;
    return n;
  }

private:
  std::atomic<ULONG> refs_{1};
};

// Counted from one but never deleted by Release: its owner (a test's scope)
// keeps it and can look at the count.
template <typename... Interfaces>
class ScopedComObject : public InterfaceList<Interfaces...> {
public:
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override { return --refs_; }
  LONG Refs() const { return refs_.load(); }

private:
  std::atomic<LONG> refs_{1};
};

// Not counted: a static object, or one its owner keeps alive longer than any
// user.
template <typename... Interfaces>
class UncountedComObject : public InterfaceList<Interfaces...> {
public:
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
};

} // namespace qel::dshow
