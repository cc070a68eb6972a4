/*
 * Reconnects a changed output pin through the graph, saving its peer first so that a failed
 * attempt can still relink to it. A success that leaves the pin unconnected is reported as
 * VFW_E_NOT_CONNECTED.
 */
#include "pin_reconnect.h"

#include "com_ptr.h"

namespace tandro {

HRESULT ReconnectWithNewType(qel::dshow::OutputPin* pin, IFilterGraph* graph, const AM_MEDIA_TYPE* previous,
                             const std::function<void()>& restorePrevious) {
  if (!graph || !pin->IsConnected()) return S_OK;
  qel::dshow::ComPtr<IPin> peer;
  pin->ConnectedTo(peer.Put());
  HRESULT hr = graph->Reconnect(pin);
  if (SUCCEEDED(hr) && pin->IsConnected()) return hr;
  restorePrevious();
  if (!pin->IsConnected() && peer) graph->ConnectDirect(pin, peer.Get(), previous);
  return FAILED(hr) ? hr : VFW_E_NOT_CONNECTED;
}

}  // namespace tandro
