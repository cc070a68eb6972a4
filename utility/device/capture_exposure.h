// The OV3640's exposure hand-over from preview to still capture: the preview's exposure lines and
// gain turned into the capture's, by the sensor's banding steps at both frame heights.
#pragma once

#include <cstdint>

namespace qel::utility {

struct CaptureExposureInput {
  uint32_t previewExposure;  // lines: 0x3002 * 256 + 0x3003
  uint32_t previewGain;      // 0x3001
  int32_t previewHeight, captureHeight;
  int32_t previewTableFlag, captureTableFlag;  // which band tables the two modes use
  uint32_t lightFrequencyFlag;                 // bit 9 of 0xD02C
};

struct CaptureExposure {
  uint32_t exposure;  // lines, for 0x3002 (high byte) and 0x3003 (low byte)
  uint32_t gainCode;  // for 0x3001
};

// False when the preview gives no exposure to hand over (the computation would divide by 0):
// the sensor's values are then to be left as they are. Computes in 64 bits.
bool ComputeCaptureExposure(const CaptureExposureInput& in, CaptureExposure* out);

// The band (lines per banding step) of a table flag, light-frequency flag and frame height.
uint32_t BandLines(int32_t tableFlag, uint32_t lightFrequencyFlag, int32_t height);

}  // namespace qel::utility
