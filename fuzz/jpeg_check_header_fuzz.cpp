// libFuzzer target: the header check on arbitrary bytes, one decoder kept across inputs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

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
  const int32_t width = 640, height = 480;
  const int32_t result = JpegCheckHeader(data, size, d, &width, &height);
  // An accepted frame parsed without error at exactly the expected size.
  if (result == 0 && (d->error != 0 || d->width != width || d->height != height)) __builtin_trap();
  if (result != 0 && result != 1) __builtin_trap();
  return 0;
}
