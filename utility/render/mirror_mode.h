// Mirror modes shared by the preview renderer and the still capture.
#pragma once

#include <cstdint>

namespace qel::utility {

enum MirrorMode : int32_t { kMirrorNone = 0, kMirrorFlip = 2 };

}  // namespace qel::utility
