// The library's preview renderer: the sink of the preview chain. Every sample is turned into a
// 32-bit bottom-up bitmap (the display buffer), stretched into the preview window's client area
// and, on request, saved as a snapshot. Never registered: the preview graph creates it with new
// and holds it with a reference like any other filter.
//
// Threading: DoRenderSample runs on the graph's streaming thread; the setters and getters may be
// called from any thread (single words, read once per frame). A snapshot is requested with
// TakePreviewSnapshot (snapshot/take_snapshot.h) from the program's thread.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "aligned_buffer.h"
#include "jpeg_decoder.h"
#include "mirror_mode.h"
#include "renderer.h"
#include "unique_handle.h"

namespace qel::utility {

// {CD685703-AA0C-41FA-887C-019CC27C042B}
inline constexpr CLSID kClsidUtilityGrabRenderer = {
    0xcd685703, 0xaa0c, 0x41fa, {0x88, 0x7c, 0x01, 0x9c, 0xc2, 0x7c, 0x04, 0x2b}};

// Largest accepted frame side; larger formats are refused when a pin offers them.
inline constexpr int32_t kMaxRendererSide = 8192;

class CGrabRenderer final : public qel::dshow::RendererBase {
 public:
  // window: the program's preview window (not owned; drawing stops while it is not a window).
  // hr receives the construction's result (E_OUTOFMEMORY when the event cannot be made).
  CGrabRenderer(HWND window, HRESULT* hr);
  ~CGrabRenderer() override;

  // E_POINTER for null; E_INVALIDARG unless FORMAT_VideoInfo with a whole VIDEOINFOHEADER;
  // VFW_E_INVALIDMEDIATYPE unless video with width and height in 1..kMaxRendererSide. Any subtype.
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
  // Takes the size and subtype, resizes the window to the frame size (asynchronously when the
  // window belongs to another thread) and allocates the buffers; E_OUTOFMEMORY when they cannot
  // be had, the earlier format then stays in force.
  HRESULT SetMediaType(const AM_MEDIA_TYPE* mt) override;
  // Converts, draws, saves a pending snapshot and counts the frame. Samples shorter than the
  // connected format and MJPEG frames that do not decode at that size are skipped whole. S_OK.
  HRESULT DoRenderSample(IMediaSample* sample) override;

  // Settings. Mirror mode: 0 or 2 (other values count as 0). Snapshot format: 0 BMP, 1 JPEG,
  // 2 PNG; false and nothing changed for any other value. Upscale type: 0 to 4 the sizes of
  // SaveFrameImage, other values save at the frame's own size.
  void SetMirrorMode(int32_t mode);
  bool SetSnapshotFormat(int32_t format);
  void SetUpscaleType(int32_t type);
  void SetPopUpDisabled(int32_t flag);
  void SetFrameRateCounting(int32_t flag);

  int32_t MirrorMode() const { return mirror_.load(); }
  int32_t SnapshotFormat() const { return format_.load(); }
  int32_t UpscaleType() const { return upscale_.load(); }
  int32_t PopUpDisabled() const { return popUpDisabled_.load(); }
  int32_t FrameRateCounting() const { return countFrames_.load(); }
  // The last measured frame rate, 0 before the first interval closed.
  int32_t FramesPerSecond() const { return fps_.load(); }
  // The last preview snapshot file that was written; empty before the first.
  std::wstring LastSnapshotFileName() const;
  // Carries the name over to the renderer of a rebuilt graph.
  void SetLastSnapshotFileName(const std::wstring& name);

  int32_t Width() const { return width_.load(); }
  int32_t Height() const { return height_.load(); }
  GUID Subtype() const;

  // Snapshot hand-over (used by TakePreviewSnapshot): RequestSnapshot resets the done event,
  // then leaves a new ticket pending (a pending earlier one is replaced) and returns it. The
  // streaming thread saves on its next converted frame, records the ticket it answered with the
  // outcome (0 when a file was written, a negative SaveImageResult otherwise) and sets the event.
  int32_t RequestSnapshot();
  bool SnapshotPending() const { return snapshotRequested_.load() != 0; }
  HANDLE SnapshotDoneEvent() const { return snapshotDone_.Get(); }
  // True with *result when `ticket` was answered.
  bool SnapshotAnswered(int32_t ticket, int32_t* result) const;

 private:
  bool ConvertSample(const BYTE* data, long length, const GUID& subtype);
  void Draw();
  void SaveSnapshot();

  // Connected format; written by SetMediaType while no sample flows.
  std::atomic<int32_t> width_{0}, height_{0};
  int32_t imageSize_ = 0;
  GUID subtype_ = GUID_NULL;
  AlignedBuffer work_;     // decoded MJPEG frames as YUY2
  AlignedBuffer display_;  // 32-bit bottom-up bitmap
  BITMAPINFO bitmapInfo_{};
  JpegDecoder decoder_{};
  mutable std::mutex formatLock_;  // subtype and the buffers against SetMediaType

  HWND window_;
  UniqueHandle snapshotDone_;
  std::atomic<int32_t> snapshotRequested_{0};  // the pending ticket, 0 for none
  std::atomic<int32_t> lastTicket_{0};
  std::atomic<int64_t> snapshotAnswer_{0};  // ticket << 32 | result
  std::atomic<int32_t> countFrames_{0}, fps_{0};
  std::atomic<int32_t> mirror_{kMirrorNone}, format_{1}, upscale_{0}, popUpDisabled_{0};
  mutable std::mutex nameLock_;
  std::wstring lastSnapshot_;
};

}  // namespace qel::utility
