// The shape of the simulated camera's baseline MJPEG frames, as a receiver
// checks it.
#pragma once

#include <cstdint>

namespace qel::sim {

// SOI, a SOF0 of the given size, the entropy-coded data and EOI. Any other
// shape is a frame a filter between the camera and the application should not
// pass.
bool IsBaselineJpegOfSize(const uint8_t *data, long length, int width,
                          int height);

} // namespace qel::sim
