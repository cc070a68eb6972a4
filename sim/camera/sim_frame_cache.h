// The simulated camera's frames at the cost of a copy. Only the counter bands at the top of the
// picture change from frame to frame, so each format's frame is made once: uncompressed, the
// whole frame, of which each frame rewrites the counter rows; MJPEG, the coded bytes of each MCU
// row (one restart interval each), with which each frame stitches its freshly coded counter rows,
// its comment and the restart markers. A frame is the same, byte for byte, as the full rendering
// (RenderYuy2, then RenderRgb24, RenderI420 or RenderMjpeg). Platform-neutral; one thread at a
// time.
#pragma once

#include "sim_jpeg_encoder.h"
#include "sim_pattern.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qel::sim {

class SimFrameCache {
 public:
  SimFrameCache();
  ~SimFrameCache();
  SimFrameCache(const SimFrameCache&) = delete;
  SimFrameCache& operator=(const SimFrameCache&) = delete;

  // Writes the frame of `counter` into dst (capacity bytes) and returns its length. An
  // uncompressed frame that does not fit writes nothing and returns 0; an MJPEG frame (with the
  // fault injected, `quality` 1..100) longer than capacity is cut to it, like a truncated transfer.
  size_t Render(SimPixelFormat pixel, int width, int height, uint32_t counter, MjpegFault fault,
                int quality, uint8_t* dst, size_t capacity);
  // Makes the format's frame ahead of the first one, so that one is as quick as the rest.
  void Prepare(SimPixelFormat pixel, int width, int height, int quality);

 private:
  struct Entry;
  Entry& Find(SimPixelFormat pixel, int width, int height, int quality);
  const std::vector<uint8_t>& Mjpeg(int width, int height, uint32_t counter, MjpegFault fault,
                                    int quality);

  std::vector<std::unique_ptr<Entry>> entries_;  // most recently used last
  std::vector<uint8_t> band_;                    // YUY2 of the counter rows
  std::vector<uint8_t> converted_;               // the counter rows in the frame's format
  std::vector<uint8_t> jpeg_;                    // the latest MJPEG frame
};

}  // namespace qel::sim
