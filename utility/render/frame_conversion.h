// Whole-frame conversion into the renderer's 32-bit bottom-up display buffer. YUY2 frames arrive
// top-down and RGB24 frames bottom-up, so without mirroring both come out upright; mirror-flip
// turns either by 180 degrees.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::utility {

// Bytes a frame of the size must have: YUY2 rows of the even width x 2 bytes; RGB24 rows of
// width x 3 bytes padded to 4.
size_t Yuy2FrameBytes(int32_t width, int32_t height);
size_t Rgb24FrameBytes(int32_t width, int32_t height);

// display: width x height x 4 bytes. The sources must hold the frame bytes above.
void ConvertYuy2ToDisplay(const uint8_t* source, uint8_t* display, int32_t width, int32_t height,
                          bool mirrorFlip);
void ConvertRgb24ToDisplay(const uint8_t* source, uint8_t* display, int32_t width,
                           int32_t height, bool mirrorFlip);

}  // namespace qel::utility
