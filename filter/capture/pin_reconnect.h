// Reconnecting an output pin whose format was changed through IAMStreamConfig::SetFormat.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "base_pin.h"

namespace tandro {

// Has the graph reconnect a connected pin with a new type, as Windows does it: the peer is asked
// with QueryAccept first (a refusal leaves the connection as it is: VFW_E_TYPE_NOT_ACCEPTED), then
// the graph's ReconnectEx with the type (Reconnect where the graph has no IFilterGraph2). On
// Windows the graph may complete the reconnection after the call returned, so success says
// nothing about the connection yet; the pin takes the new type when it connects with it. When the
// graph reports a failure and the pin was left unconnected, it goes back to its peer with the type
// it had. S_OK when the pin is not connected or in no graph.
HRESULT ReconnectWithNewType(qel::dshow::OutputPin* pin, IFilterGraph* graph,
                             const AM_MEDIA_TYPE* type);

}  // namespace tandro
