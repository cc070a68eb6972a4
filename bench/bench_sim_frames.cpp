// The simulated camera's cost per frame, per format and size: "base" renders the whole picture
// and converts or encodes it, as the camera once did for every frame; "cached" is the frame cache
// the camera's pins use (the counter rows rendered and, for MJPEG, coded; the rest copied). The
// camera is to cost at most 10 ms a frame at 2592x1944 MJPG and 3 ms at 1280x720 MJPG.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sim_frame_cache.h"
#include "sim_pattern.h"

namespace {

using qel::sim::FrameBytes;
using qel::sim::MjpegFault;
using qel::sim::SimPixelFormat;

constexpr int kQuality = 80;

void Base(benchmark::State& state, SimPixelFormat pixel, int w, int h) {
  std::vector<uint8_t> yuy2(FrameBytes(SimPixelFormat::Yuy2, w, h));
  std::vector<uint8_t> out(FrameBytes(pixel, w, h));
  uint32_t counter = 0;
  for (auto _ : state) {
    qel::sim::RenderYuy2(yuy2.data(), w, h, ++counter);
    switch (pixel) {
      case SimPixelFormat::Yuy2: out.assign(yuy2.begin(), yuy2.end()); break;
      case SimPixelFormat::Rgb24: qel::sim::RenderRgb24(yuy2.data(), out.data(), w, h); break;
      case SimPixelFormat::I420: qel::sim::RenderI420(yuy2.data(), out.data(), w, h); break;
      case SimPixelFormat::Mjpg:
        out = qel::sim::RenderMjpeg(yuy2.data(), w, h, counter, MjpegFault::None, kQuality);
        break;
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void Cached(benchmark::State& state, SimPixelFormat pixel, int w, int h) {
  qel::sim::SimFrameCache cache;
  cache.Prepare(pixel, w, h, kQuality);
  std::vector<uint8_t> out(FrameBytes(pixel, w, h));
  uint32_t counter = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    bytes =
        cache.Render(pixel, w, h, ++counter, MjpegFault::None, kQuality, out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["frame_bytes"] = static_cast<double>(bytes);
}

int RegisterSimFrameBenchmarks() {
  struct Kind {
    SimPixelFormat pixel;
    const char* name;
  } kinds[] = {{SimPixelFormat::Mjpg, "mjpg"},
               {SimPixelFormat::Yuy2, "yuy2"},
               {SimPixelFormat::Rgb24, "rgb24"},
               {SimPixelFormat::I420, "i420"}};
  struct Size {
    int w, h;
  } sizes[] = {{640, 480}, {1280, 720}, {1600, 1200}, {2592, 1944}, {3264, 2448}};
  for (const Kind& k : kinds)
    for (const Size& s : sizes) {
      const std::string tag =
          std::string(k.name) + "_" + std::to_string(s.w) + "x" + std::to_string(s.h);
      benchmark::RegisterBenchmark(("simframe/base/" + tag).c_str(), Base, k.pixel, s.w, s.h)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("simframe/cached/" + tag).c_str(), Cached, k.pixel, s.w, s.h)
          ->Unit(benchmark::kMillisecond);
    }
  return 0;
}

const int kRegistered = RegisterSimFrameBenchmarks();

}  // namespace
