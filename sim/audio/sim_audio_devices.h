// Plugs and unplugs simulated audio capture devices for the device list stand-in (tests, demo).
#pragma once

#include <string>

namespace qel::sim {

// Writes the device's key (friendly name and the simulated source's CLSID); false on failure.
bool PlugSimAudioDevice(const std::wstring& friendlyName);
void UnplugSimAudioDevice(const std::wstring& friendlyName);

}  // namespace qel::sim
