// A COM apartment and a Wine filter graph holding a test source and a test renderer.
#pragma once

#include "com_ptr.h"
#include "test_filters.h"

#include <gtest/gtest.h>

namespace qel::dshow::test {

class ComApartment {
 public:
  ComApartment() { hr_ = CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~ComApartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }

 private:
  HRESULT hr_;
};

inline ComPtr<IPin> FirstPin(IBaseFilter* f, PIN_DIRECTION want) {
  ComPtr<IEnumPins> e;
  if (FAILED(f->EnumPins(e.Put()))) return {};
  for (;;) {
    ComPtr<IPin> p;
    if (e->Next(1, p.Put(), nullptr) != S_OK) return {};
    PIN_DIRECTION d;
    p->QueryDirection(&d);
    if (d == want) return p;
  }
}

// Waits for one event code (or any when code is 0); returns the code seen or 0 on time-out.
inline long WaitEvent(IMediaEvent* ev, long code, DWORD ms) {
  DWORD end = GetTickCount() + ms;
  for (;;) {
    long c = 0;
    LONG_PTR p1 = 0, p2 = 0;
    DWORD now = GetTickCount();
    if (static_cast<LONG>(end - now) <= 0) return 0;
    if (ev->GetEvent(&c, &p1, &p2, 50) == S_OK) {
      ev->FreeEventParams(c, p1, p2);
      if (code == 0 || c == code) return c;
    }
  }
}

}  // namespace qel::dshow::test
