// The retry rule of the controller's two-step register port, for every caller that speaks to it
// (the filter builds and the utility library, each with its own request format): the address step
// is tried up to `tries` times; then the value step (a SET of the value, or the GET of a read) up
// to `tries` times, each retry naming the address again first, because a refused request ends
// the access at the port and a value sent alone would be taken for an address. After every
// failed request the caller's thread sleeps `sleepMs`. The result is the last request's; the
// value step is not tried when every address step failed. The caller holds the port lock
// (register_port_mutex.h) across the whole access.
#pragma once

#include <windows.h>

template <typename SendAddress, typename SendValue>
HRESULT RetriedTwoStepAccess(SendAddress&& sendAddress, SendValue&& sendValue, int tries,
                             DWORD sleepMs) {
  HRESULT hr = E_FAIL;
  for (int attempt = 0; attempt < tries; ++attempt) {
    hr = sendAddress();
    if (SUCCEEDED(hr)) break;
    Sleep(sleepMs);
  }
  if (FAILED(hr)) return hr;
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0 && FAILED(hr = sendAddress())) {
      Sleep(sleepMs);
      continue;
    }
    hr = sendValue();
    if (SUCCEEDED(hr)) return hr;
    Sleep(sleepMs);
  }
  return hr;
}
