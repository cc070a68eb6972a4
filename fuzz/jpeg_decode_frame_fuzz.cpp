// libFuzzer target: whole-frame decoding of arbitrary bytes, one decoder kept across inputs, so
// tables and state left by one frame meet the next.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "jpeg_decoder.h"

namespace {

JpegDecoder* Decoder() {
  static std::unique_ptr<JpegDecoder> decoder = [] {
    auto d = std::make_unique<JpegDecoder>();
    JpegDecoderInitYuy2(d.get());
    return d;
  }();
  return decoder.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JpegDecoder* d = Decoder();
  // Expect the size the frame claims, so decoding goes past the header check; keep frames small
  // enough that each input runs quickly.
  int32_t width = 0, height = 0;
  JpegCheckHeader(data, size, d, &width, &height);
  if (d->error != 0) return 0;
  width = d->width;
  height = d->height;
  if (static_cast<int64_t>(width) * height > 1024 * 1024) return 0;
  std::vector<uint8_t> destination(static_cast<size_t>(width) * height * 2);
  const int32_t result = JpegDecodeFrame(data, size, d, destination.data(), &width, &height);
  if (result != 0 && result != 1) __builtin_trap();
  if (result == 0 && d->error != 0) __builtin_trap();
  return 0;
}
