/*
 * Turns a preview's exposure lines and gain into a capture's line count and gain code. Gain bits
 * 0x80 to 0x10 each double the exposure, and the low nibble plus 16 scales it. The product is
 * rescaled by both modes' bands and height factors, then split into whole capture bands and a
 * residual gain.
 */
#include "capture_exposure.h"

namespace qel::utility {
namespace {

constexpr uint32_t kBands[4][4] = {
    {154, 196, 196, 196},  // table flag set, light-frequency flag 0
    {184, 235, 235, 235},  // table flag set, light-frequency flag 1
    {154, 98, 56, 49},     // table flag clear, light-frequency flag 0
    {184, 117, 67, 58},    // table flag clear, light-frequency flag 1
};
constexpr uint64_t kMaxCaptureLines = 779;

int HeightClass(int32_t h) { return h <= 480 ? 0 : h <= 768 ? 1 : h <= 1200 ? 2 : 3; }

}  // namespace

uint32_t BandLines(int32_t tableFlag, uint32_t lightFrequencyFlag, int32_t height) {
  const int table = (tableFlag != 0 ? 0 : 2) + (lightFrequencyFlag ? 1 : 0);
  return kBands[table][HeightClass(height)];
}

bool ComputeCaptureExposure(const CaptureExposureInput& in, CaptureExposure* out) {
  const uint64_t bp = BandLines(in.previewTableFlag, in.lightFrequencyFlag, in.previewHeight);
  const uint64_t bc = BandLines(in.captureTableFlag, in.lightFrequencyFlag, in.captureHeight);
  uint64_t e = in.previewExposure;
  for (uint32_t bit = 0x80; bit >= 0x10; bit >>= 1)
    if (in.previewGain & bit) e *= 2;
  const uint64_t fp = in.previewHeight > 768 ? 2 : 1;
  const uint64_t fc = in.captureHeight > 768 ? 2 : 1;
  const uint64_t x = ((in.previewGain & 0x0F) + 16) * fc * e * bc / (fp * bp);
  uint64_t lines = bc * (x / (16 * bc));
  // Past the cap, the most whole bands that fit within 779 lines are kept: a band of 67 gives 11
  // bands, which is 737 lines.
  if (lines > kMaxCaptureLines) lines = bc * (kMaxCaptureLines / bc);
  if (lines == 0) lines = x / 16;
  if (lines == 0) return false;
  const uint64_t q = x / lines;
  uint64_t code;
  // q is the residual gain in sixteenths: 40 encodes as (20 - 16) | 0x10 = 0x14, and 256 or more
  // saturates.
  if (q < 16) code = 0;
  else if (q < 32) code = q - 16;
  else if (q < 64) code = ((q / 2) - 16) | 0x10;
  else if (q < 128) code = ((q / 4) - 16) | 0x30;
  else if (q < 256) code = ((q / 8) - 16) | 0x70;
  else code = 0x7F;
  out->exposure = static_cast<uint32_t>(lines);
  out->gainCode = static_cast<uint32_t>(code);
  return true;
}

}  // namespace qel::utility
