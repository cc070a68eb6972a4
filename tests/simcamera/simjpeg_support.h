// Reference decodes of the simulated camera's MJPEG frames for the native tests: libjpeg-turbo to
// the luma plane with what the headers say, and the picture's error against the source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::sim {

struct Decoded {
  bool ok = false;
  int width = 0, height = 0;
  bool progressive = false, arithmetic = false;
  int h0 = 0, v0 = 0, h1 = 0, v1 = 0;
  unsigned restartInterval = 0;  // MCUs
  int warnings = 0;
  std::string comment;
  std::vector<uint8_t> gray;  // decoded luma, top row first
};

// Decodes with libjpeg to the luma plane (headers only when asked), recording what they say.
Decoded Decode(const std::vector<uint8_t>& jpeg, bool headerOnly = false);

struct LumaError {
  double mean = 0;      // over the whole picture
  int worstInside = 0;  // away from the bar edges and below the counter stripe
};
// Luma of a decode (`stride` bytes apart, `step` bytes from pixel to pixel) against the YUY2
// source of the same size. The bars have sharp edges: the mean error holds everywhere, the worst
// error where the picture is flat.
LumaError CompareLuma(const uint8_t* luma, int stride, int step, const uint8_t* yuy2, int width,
                      int height);

}  // namespace qel::sim
