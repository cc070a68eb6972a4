/*
 * Implements the source and renderer that the graph tests use. The source stream offers one RGB24
 * video type and sizes buffers to one frame; FillBuffer numbers frames from 1, writes the number
 * into the first four bytes and stamps start times of index × 333333, while options make it stop
 * after a count, skip frames or block until Stop. OnThreadCreate resets the frame number, so each
 * run starts again at 1. The renderer accepts video types with video info and records each
 * sample's number, start time and length under a mutex.
 */
#include "test_filters.h"

#include <cstring>
#include <new>

namespace qel::dshow::test {

TestStream::TestStream(HRESULT* hr, TestSource* filter, const SourceOptions& o)
    : SourceStream(L"Out", hr, filter), o_(o) {}

HRESULT TestStream::GetMediaType(int position, MediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  // Only position 0 exists; later positions end the enumeration.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return BuildVideoInfoType(mt, kTestWidth, kTestHeight, 24, BI_RGB, 333333);
}

HRESULT TestStream::CheckMediaType(const AM_MEDIA_TYPE* mt) {
  MediaType mine;
  GetMediaType(0, &mine);
  // A type is accepted only when it is exactly equal to the one built by GetMediaType; null is
  // declined.
  return (mt && MediaTypesEqual(*mt, *mine)) ? S_OK : E_INVALIDARG;
}

HRESULT TestStream::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) {
  ALLOCATOR_PROPERTIES want = *req, got = {};
  // Takes the larger of the requested count and the option; with a request of 1 and buffers 3 it
  // asks for 3.
  want.cBuffers = want.cBuffers > o_.buffers ? want.cBuffers : o_.buffers;
  want.cbBuffer = static_cast<long>(VideoInfo(*mt_)->bmiHeader.biSizeImage);
  want.cbAlign = 1;
  HRESULT hr = alloc->SetProperties(&want, &got);
  if (FAILED(hr)) return hr;
  // Fails when the allocator grants buffers smaller than one full frame.
  return got.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
}

HRESULT TestStream::OnThreadCreate() {
  ++threadCreates;
  produced_ = 0;
  return S_OK;
}

HRESULT TestStream::OnThreadDestroy() {
  ++threadDestroys;
  return S_OK;
}

HRESULT TestStream::FillBuffer(IMediaSample* sample) {
  ++fills;
  if (o_.blockForever) {
    blocked = true;
    // Waits until the stream is told to stop, then S_FALSE ends the stream.
    WaitOrStop(nullptr, INFINITE);
    return S_FALSE;
  }
  if (produced_ >= o_.frames) return S_FALSE;
  const int index = ++produced_;
  // Every skipEvery-th frame returns without filling the sample; frame 3 with skipEvery 3 is
  // skipped.
  if (o_.skipEvery && index % o_.skipEvery == 0) return o_.explicitSkip ? S_SKIP_DELIVERY : S_OK;
  BYTE* p = nullptr;
  sample->GetPointer(&p);
  long size = sample->GetSize();
  for (long i = 0; i < size; ++i) p[i] = static_cast<BYTE>(i * 7 + index);
  uint32_t counter = static_cast<uint32_t>(index);
  // Overwrites the first four bytes of the pattern with the frame number, which the renderer reads
  // back.
  std::memcpy(p, &counter, sizeof(counter));
  REFERENCE_TIME start = static_cast<REFERENCE_TIME>(index) * 333333, stop = start + 333333;
  sample->SetTime(&start, &stop);
  sample->SetActualDataLength(size);
  sample->SetSyncPoint(TRUE);
  return S_OK;
}

TestSource::TestSource(IUnknown* outer, const SourceOptions& o, HRESULT* hr)
    : SourceFilter(L"Test Source", outer, kClsidTestSource) {
  stream_ = new (std::nothrow) TestStream(hr, this, o);
  if (!stream_) *hr = E_OUTOFMEMORY;
}

TestSource* TestSource::Create(const SourceOptions& o) {
  HRESULT hr = S_OK;
  auto* s = new (std::nothrow) TestSource(nullptr, o, &hr);
  return s;
}

UnknownBase* TestSource::CreateInstance(IUnknown* outer, HRESULT* hr) {
  auto* s = new (std::nothrow) TestSource(outer, SourceOptions{}, hr);
  if (!s) *hr = E_OUTOFMEMORY;
  return s;
}

TestRenderer::TestRenderer(HRESULT* hr)
    : RendererBase(kClsidTestRenderer, L"Test Renderer", nullptr, hr) {}

TestRenderer* TestRenderer::Create() {
  HRESULT hr = S_OK;
  return new (std::nothrow) TestRenderer(&hr);
}

HRESULT TestRenderer::CheckMediaType(const AM_MEDIA_TYPE* mt) {
  if (mt->majortype != MEDIATYPE_Video) return VFW_E_INVALIDMEDIATYPE;
  return VideoInfo(*mt) ? S_OK : E_INVALIDARG;
}

HRESULT TestRenderer::DoRenderSample(IMediaSample* sample) {
  BYTE* p = nullptr;
  sample->GetPointer(&p);
  Seen s{};
  // Reads the frame number from the first four bytes that FillBuffer wrote.
  std::memcpy(&s.counter, p, sizeof(s.counter));
  REFERENCE_TIME stop;
  sample->GetTime(&s.start, &stop);
  s.length = sample->GetActualDataLength();
  std::lock_guard<std::mutex> l(m_);
  seen_.push_back(s);
  return S_OK;
}

std::vector<TestRenderer::Seen> TestRenderer::Samples() {
  std::lock_guard<std::mutex> l(m_);
  // Returns a copy, so callers can read it while the streaming thread keeps appending.
  return seen_;
}

}  // namespace qel::dshow::test
