/*
 * Adds the fallback that the declaration does not show: the type the pin was connected with is
 * copied before the graph is asked, so a failed Reconnect or ReconnectEx can restore it with
 * ConnectDirect.
 */
#include "pin_reconnect.h"

#include "com_ptr.h"
#include "media_type.h"

namespace tandro {

HRESULT ReconnectWithNewType(qel::dshow::OutputPin* pin, IFilterGraph* graph,
                             const AM_MEDIA_TYPE* type) {
  if (!graph || !pin->IsConnected()) return S_OK;
  qel::dshow::ComPtr<IPin> peer;
  if (FAILED(pin->ConnectedTo(peer.Put())) || !peer) return S_OK;
  if (peer->QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  // Stays invalid when ConnectionMediaType fails; then no restore is tried below.
  qel::dshow::MediaType previous;
  {
    AM_MEDIA_TYPE connected = {};
    if (SUCCEEDED(pin->ConnectionMediaType(&connected))) {
      previous = connected;
      qel::dshow::FreeMediaType(connected);
    }
  }
  qel::dshow::ComPtr<IFilterGraph2> graph2;
  // A failed QueryInterface leaves graph2 null, and the graph's Reconnect is used, which takes no
  // type.
  graph->QueryInterface(IID_IFilterGraph2, graph2.PutVoid());
  HRESULT hr = graph2 ? graph2->ReconnectEx(pin, type) : graph->Reconnect(pin);
  if (SUCCEEDED(hr)) return hr;
  // The graph gave up at once: the connection the pin had comes back.
  if (!pin->IsConnected() && previous.Valid())
    graph->ConnectDirect(pin, peer.Get(), previous.Get());
  return hr;
}

}  // namespace tandro
