// Reconnecting an output pin whose format was changed through IAMStreamConfig::SetFormat.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <functional>

#include "base_pin.h"

namespace tandro {

// Has the graph reconnect a connected pin after its type changed. When the graph fails to (a peer
// or the camera refuses the new type), restorePrevious puts the pin's type back and, when the
// attempt left the pin unconnected, the pin goes back to its peer with the previous type; the
// failure is returned. S_OK when the pin is not connected or in no graph.
HRESULT ReconnectWithNewType(qel::dshow::OutputPin* pin, IFilterGraph* graph, const AM_MEDIA_TYPE* previous,
                             const std::function<void()>& restorePrevious);

}  // namespace tandro
