// The simulated audio capture devices: one key each under the stand-in's audio device key, listed
// in the registry's order; their monikers read the key itself as the property bag.
#pragma once

#include <vector>

#include "video_device_keys.h"

namespace qel::simdevenum {

std::vector<VideoInterfaceKey> ListSimAudioDevices();

// The display name of an audio device's moniker: "@device:sw:<category>\<key name>".
std::wstring AudioDisplayName(const std::wstring& keyName);

}  // namespace qel::simdevenum
