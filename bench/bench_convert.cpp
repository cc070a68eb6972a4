// The preview renderer's frame converters: each 32-bit stripe converter on the calling thread
// against libyuv's YUY2ToARGB (the nearest peer, one whole frame, upright and forwards), and one
// 2592x1944 YUY2 frame through the worker pool with 1, 2, 4 and 8 threads in a batch (the calling
// thread and 0, 1, 3 or 7 workers), against the 1-thread run ("base"). The RGB24 member also runs
// against libyuv's RGB24ToARGB, the same conversion.
// The group names the SIMD level ours ran at: "stripes32-avx512" (or the best level there is) and
// "stripes32-avx2" with libyuv free to use every instruction set it knows (AVX2 is its best for
// this conversion), and "stripes32-sse2" with libyuv held to its SSSE3 and older paths, the
// nearest it has to our SSE2 kernels.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "simd_level.h"
#include "stripe_converters.h"
#include "worker_pool.h"

namespace {

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};
using AlignedBytes = std::unique_ptr<uint8_t, FreeDeleter>;

AlignedBytes Allocate(size_t n, bool random) {
  const size_t rounded = (n + 63) / 64 * 64;
  AlignedBytes p(static_cast<uint8_t*>(std::aligned_alloc(64, rounded)));
  std::memset(p.get(), 0, rounded);  // first-use page faults are not measured
  if (random) {
    std::mt19937 rng(4321);
    for (size_t i = 0; i < n; ++i) p.get()[i] = static_cast<uint8_t>(rng());
  }
  return p;
}

struct FrameSize {
  int32_t width, height;
};
const FrameSize kFrames[] = {{1280, 720}, {2592, 1944}};

std::string Name(const FrameSize& f) {
  return std::to_string(f.width) + "x" + std::to_string(f.height);
}

using StripesFn = void (*)(WorkerPool*, const uint8_t*, uint8_t*, int32_t, int32_t);

size_t SourceBytes(bool rgb24, const FrameSize& f) {
  return rgb24 ? static_cast<size_t>(Rgb24RowStride(f.width)) * f.height
               : static_cast<size_t>(f.width) * 2 * f.height;
}

void BenchStripes(benchmark::State& state, StripesFn fn, bool rgb24, FrameSize f,
                  SimdLevel level, int threads) {
  const SimdLevel saved = CurrentSimdLevel();
  SetSimdLevel(level);
  const size_t srcBytes = SourceBytes(rgb24, f);
  const size_t dstBytes = static_cast<size_t>(f.width) * f.height * 4;
  AlignedBytes src = Allocate(srcBytes, true);
  AlignedBytes dst = Allocate(dstBytes, false);
  std::unique_ptr<WorkerPool> pool;
  if (threads > 0) {
    pool = std::make_unique<WorkerPool>();
    pool->Start(threads - 1);
    if (pool->Capacity() != threads) state.SkipWithError("workers did not start");
  }
  for (auto _ : state) {
    fn(pool.get(), src.get(), dst.get(), f.width, f.height);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (srcBytes + dstBytes));
  SetSimdLevel(saved);
}

// sse2Only: libyuv limited to its SSSE3 and older paths for this run.
void PeerYuy2ToArgb(benchmark::State& state, FrameSize f, bool sse2Only) {
  if (sse2Only) {
    // Bit 0 keeps the flags marked as known, so libyuv does not detect them again.
    libyuv::MaskCpuFlags(1 | libyuv::kCpuHasX86 | libyuv::kCpuHasSSE2 | libyuv::kCpuHasSSSE3);
  }
  const size_t srcBytes = SourceBytes(false, f);
  const size_t dstBytes = static_cast<size_t>(f.width) * f.height * 4;
  AlignedBytes src = Allocate(srcBytes, true);
  AlignedBytes dst = Allocate(dstBytes, false);
  for (auto _ : state) {
    libyuv::YUY2ToARGB(src.get(), f.width * 2, dst.get(), f.width * 4, f.width, f.height);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (srcBytes + dstBytes));
  if (sse2Only) libyuv::MaskCpuFlags(-1);
}

// The same-format peer of the RGB24 members.
void PeerRgb24ToArgb(benchmark::State& state, FrameSize f) {
  const size_t srcBytes = SourceBytes(true, f);
  const size_t dstBytes = static_cast<size_t>(f.width) * f.height * 4;
  AlignedBytes src = Allocate(srcBytes, true);
  AlignedBytes dst = Allocate(dstBytes, false);
  const int stride = static_cast<int>(Rgb24RowStride(f.width));
  for (auto _ : state) {
    libyuv::RGB24ToARGB(src.get(), stride, dst.get(), f.width * 4, f.width, f.height);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (srcBytes + dstBytes));
}

const bool kRegistered = [] {
  const struct {
    const char* variant;
    StripesFn fn;
    bool rgb24;
  } members[] = {{"yuy2", Yuy2ToRgb32Stripes, false},
                 {"yuy2-mirror", Yuy2ToRgb32MirrorFlipStripes, false},
                 {"rgb24", Rgb24ToRgb32Stripes, true},
                 {"rgb24-mirror", Rgb24ToRgb32MirrorFlipStripes, true}};
  const SimdLevel best = SupportedSimdLevel();
  const std::string bestGroup = std::string("stripes32-") + SimdLevelName(best);
  // Below the best level, the YUY2 members again at AVX2 (libyuv's best for this conversion) and
  // at SSE2.
  std::vector<SimdLevel> lower;
  if (best == SimdLevel::kAvx512) lower.push_back(SimdLevel::kAvx2);
  if (static_cast<int>(best) >= static_cast<int>(SimdLevel::kAvx2)) {
    lower.push_back(SimdLevel::kSse2);
  }
  for (const FrameSize& f : kFrames) {
    const std::string n = Name(f);
    for (const auto& m : members) {
      benchmark::RegisterBenchmark((bestGroup + "/" + m.variant + "/" + n).c_str(), BenchStripes,
                                   m.fn, m.rgb24, f, best, 0);
      if (m.rgb24) continue;
      for (SimdLevel level : lower) {
        const std::string group = std::string("stripes32-") + SimdLevelName(level);
        benchmark::RegisterBenchmark((group + "/" + m.variant + "/" + n).c_str(), BenchStripes,
                                     m.fn, m.rgb24, f, level, 0);
      }
    }
    benchmark::RegisterBenchmark((bestGroup + "/peer/" + n).c_str(), PeerYuy2ToArgb, f, false);
    for (SimdLevel level : lower) {
      const std::string group = std::string("stripes32-") + SimdLevelName(level);
      benchmark::RegisterBenchmark((group + "/peer/" + n).c_str(), PeerYuy2ToArgb, f,
                                   level == SimdLevel::kSse2);
    }
    benchmark::RegisterBenchmark(("rgb24to32/ours/" + n).c_str(), BenchStripes,
                                 Rgb24ToRgb32Stripes, true, f, best, 0);
    benchmark::RegisterBenchmark(("rgb24to32/peer/" + n).c_str(), PeerRgb24ToArgb, f);
  }
  const FrameSize big = kFrames[1];
  for (int threads : {1, 2, 4, 8}) {
    const std::string variant = threads == 1 ? "base" : std::to_string(threads) + "threads";
    benchmark::RegisterBenchmark(("pool/" + variant + "/yuy2-" + Name(big)).c_str(), BenchStripes,
                                 Yuy2ToRgb32Stripes, false, big, best, threads)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
