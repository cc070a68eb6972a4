// An output pin of the simulated camera: capture or still. It offers the model's formats (only the
// one set through IAMStreamConfig once SetFormat was called), answers its category through
// IKsPropertySet and produces paced frames (capture) or one frame per trigger (still).
#pragma once

#include "sim_formats.h"
#include "sim_frame_cache.h"
#include "sim_stream_control.h"
#include "source.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace qel::sim {

class SimCameraFilter;

enum class SimPinKind { Capture, Still };

class SimCameraPin final : public qel::dshow::SourceStream,
                           public IAMStreamConfig,
                           public IKsPropertySet,
                           public IAMDroppedFrames,
                           public IAMStreamControl,
                           public ISpecifyPropertyPages {
 public:
  SimCameraPin(HRESULT* hr, SimCameraFilter* filter, SimPinKind kind, std::vector<SimFormat> formats);
  ~SimCameraPin() override;
  QEL_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Negotiation.
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT GetMediaType(int position, qel::dshow::MediaType* mt) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override;
  HRESULT Run(REFERENCE_TIME start) override;
  // One connection at a time across every process, as a driver's pin (sim_pin_hold.h): the pin
  // is taken when a connection starts and given back when it breaks (sim_camera_pin_hold.cpp).
  HRESULT CheckConnect(IPin* peer) override;
  HRESULT BreakConnect() override;
  // Gives the pin back, if this pin holds it; the filter calls it when it is released.
  void ReleaseHold();

  // Streaming.
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;

  // IAMStreamConfig
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** mt) override;
  STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override;
  STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) override;
  // IKsPropertySet
  STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data,
                   DWORD dataLength) override;
  STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data,
                   DWORD dataLength, DWORD* returned) override;
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;
  // IAMDroppedFrames (capture pin)
  STDMETHODIMP GetNumDropped(long* n) override;
  STDMETHODIMP GetNumNotDropped(long* n) override;
  STDMETHODIMP GetDroppedInfo(long size, long* frames, long* copied) override;
  STDMETHODIMP GetAverageFrameSize(long* size) override;
  // IAMStreamControl (capture pin, unless the device's fault switch takes it away)
  STDMETHODIMP StartAt(const REFERENCE_TIME* start, DWORD cookie) override;
  STDMETHODIMP StopAt(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie) override;
  STDMETHODIMP GetInfo(AM_STREAM_INFO* info) override;
  // ISpecifyPropertyPages (capture pin): the driver's own page
  STDMETHODIMP GetPages(CAUUID* pages) override;

  SimPinKind Kind() const { return kind_; }
  // Waits until the frame being delivered, if any, has left the pin; bounded, since a downstream
  // filter that is paused already may hold the delivery until the graph stops.
  void WaitNoFrameInFlight();
  // One still per call; false when the pin does not stream.
  bool Trigger();
  REFERENCE_TIME CurrentInterval() const { return interval_; }
  const std::vector<SimFormat>& Formats() const { return formats_; }
  int CurrentFormatIndex() const { return current_; }

 private:
  REFERENCE_TIME StreamNow();
  HRESULT Render(IMediaSample* sample, uint32_t counter, bool still);
  HRESULT FillCapture(IMediaSample* sample);
  HRESULT FillStill(IMediaSample* sample);
  bool HasStreamControl() const;
  void Notify(const SimStreamControl::Decision& d);

  SimCameraFilter* camera_;
  const SimPinKind kind_;
  bool held_ = false;  // this pin object holds the device's pin (under the filter's lock)
  const std::vector<SimFormat> formats_;
  int setIndex_ = -1;  // the format fixed by SetFormat, or -1
  qel::dshow::MediaType setType_;
  int current_ = 0;    // the connection's format
  REFERENCE_TIME interval_ = 333333;

  // Streaming state, used by the streaming thread.
  std::atomic<bool> restart_{true};
  bool deviceLost_ = false;
  REFERENCE_TIME nextDue_ = 0;
  LARGE_INTEGER qpcStart_ = {};
  SimFrameCache frames_;  // the format's frame, made once; each frame writes the counter
  HANDLE stills_ = nullptr;  // semaphore: one count per pending still
  HANDLE idle_ = nullptr;    // manual-reset, set while no frame is on its way out of the pin
  SimStreamControl streamControl_;
  std::atomic<long> delivered_{0}, dropped_{0};
  long discarded_ = 0;  // frames held back by stream control (streaming thread only)
  std::atomic<long long> bytes_{0};
  // The frame numbers of the latest drops, oldest first, for GetDroppedInfo.
  static constexpr size_t kDropsKept = 64;
  std::mutex dropsLock_;
  std::deque<long> drops_;
};

}  // namespace qel::sim
