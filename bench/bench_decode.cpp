// Decoding to YUY2 against libjpeg-turbo decoding the same bytes to planar YUV, single thread.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_targets.h"
#include "jpeg_decoder.h"

namespace {

// A camera-like picture: smooth shading, edges and mild noise.
std::vector<uint8_t> Picture(int w, int h) {
  // Three bytes per pixel, R then G then B, rows packed w*3 bytes apart.
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  uint32_t state = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // A linear congruential step with a fixed seed, so every run encodes the same picture. Bits
      // 27 to 29 give 0..7, and subtracting 4 gives noise in -4..3.
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>((state >> 27) & 7) - 4;
      // A checkerboard of 96x64-pixel tiles that alternate between +30 and -30. For example,
      // x=100, y=10 gives 1+0=1, odd, so +30.
      const int edge = ((x / 96 + y / 64) & 1) ? 30 : -30;
      // Red ramps from 30 toward 229 across the width, and green does the same down the height,
      // each shifted by the edge and the noise.
      const int r = (x * 200) / w + 30 + edge + noise;
      const int g = (y * 200) / h + 30 - edge / 2 + noise;
      const int b = ((x + y) * 255) / (w + h) + ((x * y / 97) & 15) + noise;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      // Each channel is clamped to 0..255 before it is narrowed to a byte.
      p[0] = static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
      p[1] = static_cast<uint8_t>(g < 0 ? 0 : (g > 255 ? 255 : g));
      p[2] = static_cast<uint8_t>(b < 0 ? 0 : (b > 255 ? 255 : b));
    }
  }
  return rgb;
}

// Baseline frame with the standard Huffman tables (TurboJPEG does not optimise them by default).
std::vector<uint8_t> Encode(int w, int h, int subsamp) {
  const std::vector<uint8_t> rgb = Picture(w, h);
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // A pitch of 0 makes TurboJPEG take rows as w*3 bytes, at quality 80 with no flags; any failure
  // throws.
  if (tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, subsamp, 80, 0) != 0) {
    throw std::runtime_error("encode");
  }
  // The bytes are copied into a vector so that the TurboJPEG-owned buffer can be released straight
  // away with tjFree.
  std::vector<uint8_t> out(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  return out;
}

// Encodes once outside the timed loop, then decodes the same bytes to YUY2 on every iteration.
void Ours(benchmark::State& state, int w, int h, int subsamp) {
  const std::vector<uint8_t> jpeg = Encode(w, h, subsamp);
  auto d = std::make_unique<JpegDecoder>();
  JpegDecoderInitYuy2(d.get());
  // Two bytes per pixel plus 64 spare, so the destination can be moved to a 64-byte boundary. For
  // example, data ending in 0x28 gives 40, then 64-40=24, so dst starts 24 bytes in; data already
  // aligned gives (64-0)&63=0.
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 2 + 64);
  uint8_t* dst = out.data() + ((64 - (reinterpret_cast<uintptr_t>(out.data()) & 63)) & 63);
  for (auto _ : state) {
    // The decoder writes the frame size back through w and h. A non-zero return marks the run as
    // failed and stops the loop.
    if (JpegDecodeFrame(jpeg.data(), jpeg.size(), d.get(), dst, &w, &h) != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  // Counts the YUY2 output size per iteration, using the w and h the decoder last wrote.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h * 2);
}

void Peer(benchmark::State& state, int w, int h, int subsamp) {
  const std::vector<uint8_t> jpeg = Encode(w, h, subsamp);
  tjhandle tj = tjInitDecompress();
  std::vector<uint8_t> planes[3];
  unsigned char* ptrs[3];
  int strides[3];
  for (int i = 0; i < 3; ++i) {
    // Each plane's stride equals its width for the sampling; with 4:2:2 at 640 wide, both chroma
    // planes are 320 wide.
    strides[i] = tjPlaneWidth(i, w, subsamp);
    planes[i].resize(static_cast<size_t>(strides[i]) * tjPlaneHeight(i, h, subsamp));
    ptrs[i] = planes[i].data();
  }
  for (auto _ : state) {
    if (tjDecompressToYUVPlanes(tj, jpeg.data(), jpeg.size(), ptrs, w, strides, h, 0) != 0) {
      state.SkipWithError("peer decode failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  // Uses the same w*h*2 count as Ours, so the two throughputs compare the same frames.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h * 2);
  tjDestroy(tj);
}

int RegisterDecodeBenchmarks() {
  const struct {
    int w, h;
  } sizes[] = {{640, 480}, {1280, 720}, {1920, 1080}, {2592, 1944}};
  const struct {
    int subsamp;
    const char* name;
  } samplings[] = {{TJSAMP_422, "422"}, {TJSAMP_420, "420"}};
  // Marks every decode/ours case against a ratio of 2.0, which bench_main reports as met or
  // missed.
  SetRatioTarget("decode/ours", 2.0);
  for (const auto& s : sizes) {
    for (const auto& m : samplings) {
      const std::string tag = std::to_string(s.w) + "x" + std::to_string(s.h) + "_" + m.name;
      // Copied into plain ints so that each lambda captures its own values. A tag looks like
      // 1280x720_422, which gives decode/ours/1280x720_422 and a matching decode/peer case.
      const int w = s.w, h = s.h, sub = m.subsamp;
      benchmark::RegisterBenchmark(("decode/ours/" + tag).c_str(),
                                   [=](benchmark::State& st) { Ours(st, w, h, sub); })
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("decode/peer/" + tag).c_str(),
                                   [=](benchmark::State& st) { Peer(st, w, h, sub); })
          ->Unit(benchmark::kMicrosecond);
    }
  }
  return 0;
}

// Registration runs during static initialisation, before main runs the benchmarks; 4 sizes, 2
// samplings and 2 variants make 16 cases.
const int kRegistered = RegisterDecodeBenchmarks();

}  // namespace
