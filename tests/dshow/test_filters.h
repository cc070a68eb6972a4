// A tiny push source and renderer built on the base layer, for tests of the base layer itself.
#pragma once

#include "media_type.h"
#include "renderer.h"
#include "source.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace qel::dshow::test {

// {5C1E7A52-2F39-4E0B-9E43-6B8A0D2C4F11}
inline constexpr CLSID kClsidTestSource = {
    0x5c1e7a52, 0x2f39, 0x4e0b, {0x9e, 0x43, 0x6b, 0x8a, 0x0d, 0x2c, 0x4f, 0x11}};
// {5C1E7A53-2F39-4E0B-9E43-6B8A0D2C4F11}
inline constexpr CLSID kClsidTestRenderer = {
    0x5c1e7a53, 0x2f39, 0x4e0b, {0x9e, 0x43, 0x6b, 0x8a, 0x0d, 0x2c, 0x4f, 0x11}};

constexpr LONG kTestWidth = 64;
constexpr LONG kTestHeight = 48;

struct SourceOptions {
  int frames = 10;       // frames produced before end-of-stream
  int skipEvery = 0;     // every n-th frame (1-based) is left unfilled; 0: none
  bool explicitSkip = false;  // skip through S_SKIP_DELIVERY instead of an empty sample
  bool blockForever = false;  // FillBuffer waits until Stop
  long buffers = 3;
};

class TestSource;

class TestStream final : public SourceStream {
 public:
  TestStream(HRESULT* hr, TestSource* filter, const SourceOptions& o);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT GetMediaType(int position, MediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override;
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;

  std::atomic<int> threadCreates{0}, threadDestroys{0}, fills{0};
  std::atomic<bool> blocked{false};

 private:
  SourceOptions o_;
  int produced_ = 0;
};

class TestSource final : public SourceFilter {
 public:
  static TestSource* Create(const SourceOptions& o);
  static UnknownBase* CreateInstance(IUnknown* outer, HRESULT* hr);
  TestStream* Stream() { return stream_; }

 private:
  TestSource(IUnknown* outer, const SourceOptions& o, HRESULT* hr);
  TestStream* stream_;
};

class TestRenderer final : public RendererBase {
 public:
  static TestRenderer* Create();
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;

  struct Seen {
    uint32_t counter;
    REFERENCE_TIME start;
    long length;
  };
  std::vector<Seen> Samples();

 private:
  TestRenderer(HRESULT* hr);
  std::mutex m_;
  std::vector<Seen> seen_;
};

}  // namespace qel::dshow::test
