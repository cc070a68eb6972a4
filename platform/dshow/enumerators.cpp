/*
 * IEnumPins and IEnumMediaTypes objects, each handed out with its first reference taken. The pin
 * enumerator works on a snapshot of the filter's pins taken under the filter's state lock and
 * holds a reference to each, so later pin changes do not show in it. The type enumerator asks the
 * pin's GetMediaType for each position as it goes and holds a reference to the pin. Both keep a
 * cursor that Next, Skip and Reset move and that Clone copies.
 */
#include "enumerators.h"

#include <new>

#include "base_filter.h"
#include "base_pin.h"

#include <vector>

namespace qel::dshow {
namespace {

class PinEnumerator final : public UnknownBase, public IEnumPins {
 public:
  PinEnumerator(std::vector<ComPtr<IPin>> pins, size_t pos)
      : UnknownBase(nullptr), pins_(std::move(pins)), pos_(pos) {}
  QEL_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IEnumPins) return GetInterface(static_cast<IEnumPins*>(this), ppv);
    return UnknownBase::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP Next(ULONG n, IPin** out, ULONG* fetched) override {
    // A null fetched is accepted only when at most one item is asked for.
    if (!out || (n > 1 && !fetched)) return E_POINTER;
    ULONG got = 0;
    while (got < n && pos_ < pins_.size()) {
      // Each pin handed out carries its own reference, which the caller releases.
      out[got] = pins_[pos_++].Get();
      out[got]->AddRef();
      ++got;
    }
    if (fetched) *fetched = got;
    // Example: three pins with the cursor at 2; Next(2) fills one slot, sets fetched to 1 and
    // returns S_FALSE.
    return got == n ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG n) override {
    // Skipping past the end leaves the cursor at the end and reports S_FALSE.
    if (pos_ + n > pins_.size()) {
      pos_ = pins_.size();
      return S_FALSE;
    }
    pos_ += n;
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    pos_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumPins** out) override {
    if (!out) return E_POINTER;
    auto* e = new (std::nothrow) PinEnumerator(pins_, pos_);
    if (!e) return E_OUTOFMEMORY;
    // The query takes the first reference, bringing the new object's count from zero to one.
    return e->NonDelegatingQueryInterface(IID_IEnumPins, reinterpret_cast<void**>(out));
  }

 private:
  std::vector<ComPtr<IPin>> pins_;
  size_t pos_;
};

class TypeEnumerator final : public UnknownBase, public IEnumMediaTypes {
 public:
  TypeEnumerator(BasePin* pin, int pos) : UnknownBase(nullptr), pin_(pin), hold_(pin), pos_(pos) {}
  QEL_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IEnumMediaTypes) return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
    return UnknownBase::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP Next(ULONG n, AM_MEDIA_TYPE** out, ULONG* fetched) override {
    if (!out || (n > 1 && !fetched)) return E_POINTER;
    ULONG got = 0;
    while (got < n) {
      MediaType mt;
      // The first position where GetMediaType does not return S_OK ends the list.
      if (pin_->GetMediaType(pos_, &mt) != S_OK) break;
      // A task-allocated copy that the caller frees with DeleteMediaType; a failed allocation
      // stops early with S_FALSE.
      AM_MEDIA_TYPE* copy = CreateMediaType(mt.Get());
      if (!copy) break;
      out[got++] = copy;
      ++pos_;
    }
    if (fetched) *fetched = got;
    return got == n ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG n) override {
    for (ULONG i = 0; i < n; ++i) {
      MediaType mt;
      // Stops at the first missing position and leaves the cursor there.
      if (pin_->GetMediaType(pos_, &mt) != S_OK) return S_FALSE;
      ++pos_;
    }
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    pos_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumMediaTypes** out) override {
    if (!out) return E_POINTER;
    auto* e = new (std::nothrow) TypeEnumerator(pin_, pos_);
    if (!e) return E_OUTOFMEMORY;
    return e->NonDelegatingQueryInterface(IID_IEnumMediaTypes, reinterpret_cast<void**>(out));
  }

 private:
  BasePin* pin_;
  ComPtr<IPin> hold_;  // keeps the pin's filter alive
  int pos_;
};

}  // namespace

HRESULT CreatePinEnumerator(BaseFilter* filter, IEnumPins** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::vector<ComPtr<IPin>> pins;
  {
    AutoLock lock(filter->StateLock());
    for (int i = 0; i < filter->GetPinCount(); ++i)
      if (BasePin* p = filter->GetPin(i)) pins.emplace_back(static_cast<IPin*>(p));
  }
  auto* e = new (std::nothrow) PinEnumerator(std::move(pins), 0);
  if (!e) return E_OUTOFMEMORY;
  return e->NonDelegatingQueryInterface(IID_IEnumPins, reinterpret_cast<void**>(out));
}

HRESULT CreateMediaTypeEnumerator(BasePin* pin, IEnumMediaTypes** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* e = new (std::nothrow) TypeEnumerator(pin, 0);
  if (!e) return E_OUTOFMEMORY;
  return e->NonDelegatingQueryInterface(IID_IEnumMediaTypes, reinterpret_cast<void**>(out));
}

}  // namespace qel::dshow
