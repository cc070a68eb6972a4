// Pixel routine benchmarks: the YUY2 converters against libyuv's nearest conversions (YUY2ToARGB
// for 32-bit; YUY2ToARGB and ARGBToRGB24 a row at a time, through a row buffer that stays in the
// first-level cache, for 24-bit), and both frame copies against memcpy. "ours" runs at the SIMD
// level setting (the best one unless QEL_SIMD_LEVEL says otherwise), with a target of 1.3 times
// libyuv; "ours-avx2" and "ours-sse2" at those levels where the processor has better.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_targets.h"
#include "frame_copy.h"
#include "simd_level.h"
#include "streaming_copy.h"
#include "yuy2_to_rgb.h"
#include "yuy2_to_rgb_kernels.h"

namespace {

// Memory from aligned_alloc is released with std::free through this deleter.
struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};
using AlignedBytes = std::unique_ptr<uint8_t, FreeDeleter>;

AlignedBytes Allocate(size_t n) {
  // aligned_alloc needs a size that is a multiple of the alignment, so n is rounded up. For
  // example, 100 becomes 128.
  const size_t rounded = (n + 63) / 64 * 64;
  AlignedBytes p(static_cast<uint8_t*>(std::aligned_alloc(64, rounded)));
  // Touch every page so that first-use faults are not measured.
  std::memset(p.get(), 0, rounded);
  return p;
}

// The fixed seed gives every run and every converter the same source bytes.
AlignedBytes RandomYuy2(size_t n) {
  AlignedBytes p = Allocate(n);
  std::mt19937 rng(12345);
  for (size_t i = 0; i < n; ++i) p.get()[i] = static_cast<uint8_t>(rng());
  return p;
}

struct FrameSize {
  int32_t width, height;
};
const FrameSize kFrames[] = {{640, 480}, {1280, 720}, {1920, 1080}, {2592, 1944}};

std::string Name(const FrameSize& f) {
  return std::to_string(f.width) + "x" + std::to_string(f.height);
}

using ConvertFn = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);

// Converts a whole frame per iteration and counts source plus destination bytes. At 640x480 with
// bpp 3, that is 614400 + 921600 bytes.
void BenchConverter(benchmark::State& state, ConvertFn fn, FrameSize f, int bpp) {
  const size_t srcBytes = static_cast<size_t>(f.width) * f.height * 2;
  const size_t dstBytes = static_cast<size_t>(f.width) * f.height * bpp;
  AlignedBytes src = RandomYuy2(srcBytes);
  AlignedBytes dst = Allocate(dstBytes);
  for (auto _ : state) {
    fn(dst.get(), src.get(), f.width, f.height, 1);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (srcBytes + dstBytes));
}

// The whole frame goes through in one libyuv call, with strides of width*2 and width*4.
void PeerRgb32(benchmark::State& state, FrameSize f) {
  const size_t srcBytes = static_cast<size_t>(f.width) * f.height * 2;
  const size_t dstBytes = static_cast<size_t>(f.width) * f.height * 4;
  AlignedBytes src = RandomYuy2(srcBytes);
  AlignedBytes dst = Allocate(dstBytes);
  for (auto _ : state) {
    libyuv::YUY2ToARGB(src.get(), f.width * 2, dst.get(), f.width * 4, f.width, f.height);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (srcBytes + dstBytes));
}

// Works through one row buffer of width*4 bytes (10368 at 2592 wide): each row becomes ARGB, then
// RGB24, so the intermediate never travels through memory as a full frame.
void PeerRgb24(benchmark::State& state, FrameSize f) {
  const size_t srcBytes = static_cast<size_t>(f.width) * f.height * 2;
  const size_t dstBytes = static_cast<size_t>(f.width) * f.height * 3;
  AlignedBytes src = RandomYuy2(srcBytes);
  AlignedBytes dst = Allocate(dstBytes);
  AlignedBytes row = Allocate(static_cast<size_t>(f.width) * 4);
  for (auto _ : state) {
    // Each pair of calls handles one row, which is why both are given a height of 1.
    for (int32_t y = 0; y < f.height; ++y) {
      libyuv::YUY2ToARGB(src.get() + static_cast<size_t>(y) * f.width * 2, f.width * 2,
                         row.get(), f.width * 4, f.width, 1);
      libyuv::ARGBToRGB24(row.get(), f.width * 4,
                          dst.get() + static_cast<size_t>(y) * f.width * 3, f.width * 3, f.width,
                          1);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (srcBytes + dstBytes));
}

enum class Copy { kFast, kStreaming, kMemcpy };

// Counts n bytes read plus n written per iteration. StreamingCopySse2 takes the source first,
// unlike FastFrameCopy and memcpy.
void BenchCopy(benchmark::State& state, Copy how, size_t n) {
  AlignedBytes src = RandomYuy2(n);
  AlignedBytes dst = Allocate(n);
  for (auto _ : state) {
    switch (how) {
      case Copy::kFast: FastFrameCopy(dst.get(), src.get(), n); break;
      case Copy::kStreaming: StreamingCopySse2(src.get(), dst.get(), n); break;
      case Copy::kMemcpy: std::memcpy(dst.get(), src.get(), n); break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n * 2);
}

// Larger than the last-level cache of the machines we measure on.
constexpr size_t kBeyondCache = size_t{64} << 20;

// ours-avx2 is registered only where AVX-512 is supported, and ours-sse2 only where
// PixelKernelsUseAvx2 is true, so each extra variant appears only where "ours" runs above it.
const bool kRegistered = [] {
  const bool avx2 = PixelKernelsUseAvx2();
  const bool avx512 = SupportedSimdLevel() == SimdLevel::kAvx512;
  const struct {
    const char* group;
    ConvertFn best, avx2, sse2;
    int bpp;
    void (*peer)(benchmark::State&, FrameSize);
  } converters[] = {{"rgb24", Yuy2ToRgb24, Yuy2ToRgb24Avx2, Yuy2ToRgb24Sse2, 3, PeerRgb24},
                    {"rgb32", Yuy2ToRgb32, Yuy2ToRgb32Avx2, Yuy2ToRgb32Sse2, 4, PeerRgb32}};
  // Sets the 1.3 target for rgb24/ours and rgb32/ours.
  for (const auto& c : converters) SetRatioTarget(std::string(c.group) + "/ours", 1.3);
  for (const FrameSize& f : kFrames) {
    const std::string n = Name(f);
    for (const auto& c : converters) {
      const std::string g = c.group;
      // Names look like rgb32/ours/1280x720, and the case part is what pairs each variant with its
      // peer.
      benchmark::RegisterBenchmark((g + "/ours/" + n).c_str(), BenchConverter, c.best, f, c.bpp);
      if (avx512) {
        benchmark::RegisterBenchmark((g + "/ours-avx2/" + n).c_str(), BenchConverter, c.avx2, f,
                                     c.bpp);
      }
      if (avx2) {
        benchmark::RegisterBenchmark((g + "/ours-sse2/" + n).c_str(), BenchConverter, c.sse2, f,
                                     c.bpp);
      }
      // The peer shares the group and case, so bench_main divides its time by each ours variant.
      benchmark::RegisterBenchmark((g + "/peer/" + n).c_str(), c.peer, f);
    }
  }
  // One copy size per frame, equal to its YUY2 bytes (1920x1080 gives 4147200), plus the 64 MiB
  // buffer.
  std::vector<std::pair<std::string, size_t>> sizes;
  for (const FrameSize& f : kFrames) {
    sizes.emplace_back(Name(f), static_cast<size_t>(f.width) * f.height * 2);
  }
  sizes.emplace_back("64MiB", kBeyondCache);
  for (const auto& [name, bytes] : sizes) {
    // memcpy is registered twice per size, once as the peer in each group, because ratios are only
    // paired within a group.
    benchmark::RegisterBenchmark(("fastcopy/ours/" + name).c_str(), BenchCopy, Copy::kFast, bytes);
    benchmark::RegisterBenchmark(("fastcopy/peer/" + name).c_str(), BenchCopy, Copy::kMemcpy,
                                 bytes);
    benchmark::RegisterBenchmark(("streamcopy/ours/" + name).c_str(), BenchCopy, Copy::kStreaming,
                                 bytes);
    benchmark::RegisterBenchmark(("streamcopy/peer/" + name).c_str(), BenchCopy, Copy::kMemcpy,
                                 bytes);
  }
  return true;
}();

}  // namespace
