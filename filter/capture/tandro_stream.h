// The virtual camera's capture pin: offers the physical camera's capture formats, sets the chosen
// one on the camera, builds the private graph on connection and republishes each frame that the
// grab renderer hands over.
#pragma once

#include <atomic>

#include <windows.h>
#include <dshow.h>

#include <cstdint>
#include <mutex>

#include "custom_interfaces.h"
#include "jpeg_decoder.h"
#include "lock.h"
#include "output_pin.h"
#include "snapshot_worker.h"

namespace tandro {

class CTandro;
class VideoDevice;

class CTandroStream final : public COutputPin,
                            public IAMDroppedFrames,
                            public ISpecifyPropertyPages,
                            public IPinSettings {
 public:
  CTandroStream(HRESULT* hr, CTandro* parent);
  ~CTandroStream() override;
  QEL_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Source stream
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;
  // A stream that ended on a downstream failure also lets the camera go for this object.
  void OnDeliverRefused(HRESULT hr) override;
  // Output pin: in a restricted host only 320x240 YUY2, otherwise the current type.
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT CompleteConnect(IPin* peer) override;
  HRESULT BreakConnect() override;
  STDMETHODIMP Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }

  // IAMDroppedFrames
  STDMETHODIMP GetNumDropped(long* dropped) override;
  STDMETHODIMP GetNumNotDropped(long* notDropped) override;
  STDMETHODIMP GetDroppedInfo(long, long*, long*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAverageFrameSize(long* size) override;
  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pages) override;
  // IPinSettings
  STDMETHODIMP GetDeviceName(std::wstring* name) override;
  STDMETHODIMP GetFormatList(std::vector<FormatRecord>* list) override;
  STDMETHODIMP GetCurrentSize(int32_t* width, int32_t* height) override;
  STDMETHODIMP SelectFormat(int32_t index) override;
  STDMETHODIMP GetRgb32Flag(int32_t* flag) override;
  STDMETHODIMP GetFormatCount(int32_t* count) override;

  // Settings of the filter's own pages. A snapshot request is set by the page's thread and taken
  // by the streaming thread.
  std::atomic<int32_t> resizeType{0};
  std::atomic<int32_t> snapshotRequest{0};
  int32_t mirror = 0;
  int32_t flip = 0;
  uint8_t redGain = 64, greenGain = 64, blueGain = 64;
  int32_t whiteBalanceEnable = 0;
  int32_t rgb32Flag = 0;

  int32_t CurrentFormatIndex() const { return currentFormatIndex_; }
  int64_t FramesDelivered() const { return framesDelivered_; }
  int64_t FramesDropped() const { return framesDropped_; }

  // Called by the pin's own filter: the pin takes frames only while its filter runs (another
  // object of the process may run at the same time and take the frames meanwhile), and its next
  // frame is the first after Run.
  void StartRun();
  void StopRun();
  // Waits until every snapshot taken so far was saved (the filter's Stop); VGA build.
  void FinishSnapshots() { snapshots_.Finish(); }

 protected:
  std::vector<FormatRecord> Formats() const override;
  const GUID& Category() const override { return PIN_CATEGORY_CAPTURE; }
  HandOver& Frames() const override;
  long MinBuffers() const override;
  bool CanOffer() const override;
  void AdjustStoredFormat(qel::dshow::MediaType* mt) override;
  // Refused while other objects' pins use the camera at another format.
  HRESULT CanTake(const AM_MEDIA_TYPE* mt) override;

 private:
  // Whether a held frame is one of this pin's connected type: the camera's branch runs at it, an
  // MJPEG frame passes the header check at the pin's size, an uncompressed frame has its size.
  bool FrameMatchesType(const BYTE* data, long length);
  // Streaming thread: hands a copy of the delivered frame to the snapshot worker when a snapshot
  // was asked for and the worker has room; otherwise the request stays for a later frame.
  void TakeSnapshotRequest(const BYTE* frame, long length);

  // The type the pin was last connected with, as the streaming thread checks frames against it;
  // its own lock, because the filter's lock is held while the streaming thread is waited for.
  struct ConnectedType {
    LONG width = 0, height = 0;
    GUID subtype = GUID_NULL;
    long imageSize = 0;
  };
  std::mutex connectedMutex_;
  ConnectedType connected_;
  qel::dshow::CritSec pinLock_;
  LONG currentWidth_ = 0, currentHeight_ = 0;
  int32_t currentFormatIndex_ = 0;
  JpegDecoder decoder_;
  std::atomic<bool> firstPending_{true};
  HANDLE running_;  // manual-reset, set while the filter runs
  // Mirrors running_ for the per-frame check: every event query is a server call under Wine.
  std::atomic<bool> runningNow_{false};
  // Streaming thread only: the lowest start time the next frame may get, so time stamps never go
  // back (a Run from Stop starts again at 0).
  int64_t nextStart_ = 0;
  // Streaming thread only: the frame number of the stream's first frame, from which drops count.
  int64_t firstNumber_ = -1;
  std::atomic<int64_t> framesDelivered_{0}, framesDropped_{0};
  // Streaming thread only: the stage clock's stamp of the last delivered fill (0 when none).
  int64_t lastDelivered_ = 0;
  long averageSize_ = 0;  // the physical pin's average frame size, last read
  // The next snapshot file's number, from 0 for each pin; the snapshot worker's only.
  int32_t snapshotNumber_ = 0;
  // Declared last: its thread, which uses the number, ends before the rest of the pin goes.
  SnapshotWorker snapshots_;
};

}  // namespace tandro
