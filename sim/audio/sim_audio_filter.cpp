/*
 * Implements a source filter with one capture pin that offers exactly one PCM format and generates
 * a tone. The allocator settles on fixed buffers of one buffer period each, and each play start
 * resets the sample count and start tick. Each FillBuffer waits until the wall clock reaches the
 * end of the next buffer, writes the tone from the running sample count and stamps the sample with
 * stream times derived from that count. The pin answers the pin-category property, so graph
 * builders can see it as a capture pin.
 */
#include "sim_audio_filter.h"

#include <mmreg.h>

#include <cmath>
#include <cstring>
#include <new>

#include "sim_audio_ids.h"
#include "pin_category.h"

namespace qel::sim {

using qel::dshow::GetInterface;

namespace {

// These are bytes per frame; for example, 2 channels of 16 bits would give 4.
constexpr DWORD kBlockAlign = kSimAudioChannels * kSimAudioBits / 8;
constexpr DWORD kSamplesPerBuffer = kSimAudioRate * kSimAudioBufferMs / 1000;

WAVEFORMATEX PcmFormat() {
  WAVEFORMATEX w{};
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = kSimAudioChannels;
  w.nSamplesPerSec = kSimAudioRate;
  w.wBitsPerSample = kSimAudioBits;
  w.nBlockAlign = static_cast<WORD>(kBlockAlign);
  w.nAvgBytesPerSec = kSimAudioRate * kBlockAlign;
  return w;
}

}  // namespace

SimAudioPin::SimAudioPin(HRESULT* hr, SimAudioFilter* filter)
    : SourceStream(L"Capture", hr, filter) {}

HRESULT STDMETHODCALLTYPE SimAudioPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  return SourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT SimAudioPin::GetMediaType(int position, qel::dshow::MediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  // Only position 0 has a type; later positions end the enumeration.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  AM_MEDIA_TYPE t{};
  WAVEFORMATEX w = PcmFormat();
  t.majortype = MEDIATYPE_Audio;
  t.subtype = MEDIASUBTYPE_PCM;
  t.bFixedSizeSamples = TRUE;
  t.lSampleSize = kBlockAlign;
  t.formattype = FORMAT_WaveFormatEx;
  t.cbFormat = sizeof(w);
  t.pbFormat = reinterpret_cast<BYTE*>(&w);
  *mt = t;  // a deep copy
  return S_OK;
}

HRESULT SimAudioPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
  if (!mt || mt->majortype != MEDIATYPE_Audio || mt->subtype != MEDIASUBTYPE_PCM ||
      mt->formattype != FORMAT_WaveFormatEx || !mt->pbFormat ||
      mt->cbFormat < sizeof(PCMWAVEFORMAT))
    return VFW_E_TYPE_NOT_ACCEPTED;
  const WAVEFORMATEX want = PcmFormat();
  const auto* w = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
  // Block alignment and byte rate are not compared.
  if (w->wFormatTag != want.wFormatTag || w->nChannels != want.nChannels ||
      w->nSamplesPerSec != want.nSamplesPerSec || w->wBitsPerSample != want.wBitsPerSample)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT SimAudioPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) {
  // The pin fixes the buffer size whatever was requested.
  req->cbBuffer = static_cast<long>(kSamplesPerBuffer * kBlockAlign);
  if (req->cBuffers < 4) req->cBuffers = 4;
  if (req->cbAlign < 1) req->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = alloc->SetProperties(req, &actual);
  if (FAILED(hr)) return hr;
  // An allocator that grants buffers smaller than one buffer period is refused.
  return actual.cbBuffer < req->cbBuffer ? E_FAIL : S_OK;
}

HRESULT SimAudioPin::OnThreadStartPlay() {
  samplesSent_ = 0;
  startTick_ = GetTickCount();
  return S_OK;
}

HRESULT SimAudioPin::FillBuffer(IMediaSample* sample) {
  // Paced by the wall clock: a buffer is handed out once its last sample is due.
  const uint64_t due = (samplesSent_ + kSamplesPerBuffer) * 1000 / kSimAudioRate;
  // Unsigned subtraction keeps the elapsed time right across one wrap of the tick count.
  const DWORD elapsed = GetTickCount() - startTick_;
  if (elapsed < due &&
      WaitOrStop(nullptr, static_cast<DWORD>(due - elapsed)) == WaitResult::Stopping)
    return S_FALSE;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return E_FAIL;
  const long size = sample->GetSize();
  const DWORD count = static_cast<DWORD>(size) / kBlockAlign < kSamplesPerBuffer
                          ? static_cast<DWORD>(size) / kBlockAlign
                          : kSamplesPerBuffer;
  auto* pcm = reinterpret_cast<int16_t*>(data);
  for (DWORD i = 0; i < count; ++i) {
    const double t = static_cast<double>(samplesSent_ + i) / kSimAudioRate;
    // The phase comes from the absolute sample index, so the tone runs on without a jump between
    // buffers; an amplitude of 2000 out of the 32767 range keeps it quiet.
    pcm[i] = static_cast<int16_t>(2000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * t));
  }
  // Times are in 100 ns units, so 480 samples at 48000 Hz are 100000, which is 10 ms.
  REFERENCE_TIME start = static_cast<REFERENCE_TIME>(samplesSent_ * 10000000 / kSimAudioRate);
  samplesSent_ += count;
  REFERENCE_TIME stop = static_cast<REFERENCE_TIME>(samplesSent_ * 10000000 / kSimAudioRate);
  sample->SetTime(&start, &stop);
  sample->SetActualDataLength(static_cast<long>(count * kBlockAlign));
  sample->SetSyncPoint(TRUE);
  return S_OK;
}

STDMETHODIMP SimAudioPin::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD dataLength,
                              DWORD* returned) {
  return qel::dshow::PinCategoryGet(PIN_CATEGORY_CAPTURE, set, id, data, dataLength, returned);
}

STDMETHODIMP SimAudioPin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  return qel::dshow::PinCategoryQuerySupported(set, id, support);
}

SimAudioFilter::SimAudioFilter(IUnknown* outer)
    : SourceFilter(kSimAudioFilterName, outer, kSimAudioClsid) {}

qel::dshow::UnknownBase* SimAudioFilter::CreateInstance(IUnknown* outer, HRESULT* hr) {
  auto* f = new (std::nothrow) SimAudioFilter(outer);
  if (!f) {
    *hr = E_OUTOFMEMORY;
    return nullptr;
  }
  // The filter owns the pin from here on.
  if (!new (std::nothrow) SimAudioPin(hr, f)) *hr = E_OUTOFMEMORY;
  return f;
}

}  // namespace qel::sim
