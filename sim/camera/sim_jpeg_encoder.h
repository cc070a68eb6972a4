// A small baseline JPEG encoder for the simulated camera's MJPEG frames: 4:2:2 sampling, the
// standard quantisation tables scaled by a quality, the standard Huffman tables, no restart markers.
// Platform-neutral (built for Windows and natively).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::sim {

struct JpegOptions {
  int quality = 80;      // 1..100
  std::string comment;   // written in a COM segment when not empty
};

// Encodes a packed YUY2 image (Y0 U Y1 V per pixel pair; width even). Returns the whole JPEG file.
std::vector<uint8_t> EncodeJpegFromYuy2(const uint8_t* yuy2, int width, int height,
                                        const JpegOptions& options);

}  // namespace qel::sim
