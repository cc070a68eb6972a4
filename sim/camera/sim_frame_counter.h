// Reads the frame counter back from a frame of the simulated camera, for programs and tests that
// receive its frames: the counter stripe of an uncompressed picture, or the comment of an MJPEG one.
#pragma once

#include <windows.h>

#include <cstdint>

namespace qel::sim {

// The layout of a stream, as far as reading the counter needs it.
struct FrameLayout {
  enum class Kind { None, Yuy2, Rgb24, I420, Mjpg } kind = Kind::None;
  int width = 0, height = 0;  // height as in the header: positive for a bottom-up DIB
};

// The layout of a subtype at a size; Kind::None for other subtypes or an empty size.
FrameLayout LayoutOf(const GUID& subtype, int width, int height);
// Reads the counter from one frame; false when the frame shows no counter (another camera's
// picture, a short or foreign frame).
bool ReadFrameCounter(const FrameLayout& layout, const BYTE* data, long length, uint32_t* counter);

}  // namespace qel::sim
