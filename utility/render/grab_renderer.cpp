/*
 * Turns preview samples into a 32-bit display bitmap, draws it into the program's window and hands
 * snapshots across threads. SetMediaType builds the buffers and the bitmap header under
 * formatLock_. DoRenderSample converts, draws and saves under the same lock, so a format change
 * never meets a frame half-way. A snapshot is a ticket handshake: RequestSnapshot publishes a
 * positive ticket, the streaming thread answers it on its next converted frame with ticket and
 * result packed in one 64-bit word, then sets the event.
 */
#include "grab_renderer.h"

#include <cstring>

#include "frame_conversion.h"
#include "frame_rate.h"
#include "media_type.h"
#include "snapshot_folder.h"
#include "trace_log.h"

namespace qel::utility {
namespace {

// Only for tracing: subtypes missing from this table are still accepted and connected.
struct SubtypeName {
  const GUID* subtype;
  const wchar_t* trace;
};
const SubtypeName kTracedSubtypes[] = {
    {&MEDIASUBTYPE_YUY2, L"CGrabRenderer::SetMediaType : MEDIASUBTYPE_YUY2"},
    {&qel::dshow::kMediaSubtypeI420, L"CGrabRenderer::SetMediaType : MEDIASUBTYPE_I420"},
    {&MEDIASUBTYPE_RGB24, L"CGrabRenderer::SetMediaType : MEDIASUBTYPE_RGB24"},
    {&MEDIASUBTYPE_MJPG, L"CGrabRenderer::SetMediaType : MEDIASUBTYPE_MJPG"},
    {&MEDIASUBTYPE_RGB32, L"CGrabRenderer::SetMediaType : MEDIASUBTYPE_RGB32"},
};

// Casting the result to unsigned stops a negative result from sign-extending over the ticket, so
// ticket 3 with result -2 packs to 0x00000003FFFFFFFE.
int64_t PackAnswer(int32_t ticket, int32_t result) {
  return (static_cast<int64_t>(ticket) << 32) | static_cast<uint32_t>(result);
}

}  // namespace

CGrabRenderer::CGrabRenderer(HWND window, HRESULT* hr)
    : RendererBase(kClsidUtilityGrabRenderer, L"CGrabRenderer", nullptr, hr),
      window_(window),
      snapshotDone_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  JpegDecoderInitYuy2(&decoder_);
  if (hr != nullptr && !snapshotDone_) *hr = E_OUTOFMEMORY;
}

CGrabRenderer::~CGrabRenderer() { TraceLog(L"CGrabRenderer::~CGrabRenderer"); }

HRESULT CGrabRenderer::CheckMediaType(const AM_MEDIA_TYPE* mt) {
  if (mt == nullptr) return E_POINTER;
  // The format type is checked before the major type, so a non-video type with another format
  // yields E_INVALIDARG rather than VFW_E_INVALIDMEDIATYPE.
  if (mt->formattype != FORMAT_VideoInfo) return E_INVALIDARG;
  if (mt->majortype != MEDIATYPE_Video) return VFW_E_INVALIDMEDIATYPE;
  const VIDEOINFOHEADER* vih = qel::dshow::VideoInfo(*mt);
  if (vih == nullptr) return E_INVALIDARG;
  const LONG width = vih->bmiHeader.biWidth, height = vih->bmiHeader.biHeight;
  // The side limit keeps the byte counts in range: 8192 x 8192 x 4 = 268,435,456, which still fits
  // the int32 imageSize_.
  if (width <= 0 || height <= 0 || width > kMaxRendererSide || height > kMaxRendererSide) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  return S_OK;
}

HRESULT CGrabRenderer::SetMediaType(const AM_MEDIA_TYPE* mt) {
  const HRESULT check = CheckMediaType(mt);
  if (check != S_OK) return check;
  for (const SubtypeName& s : kTracedSubtypes) {
    if (mt->subtype == *s.subtype) TraceLog(L"%ls", s.trace);
  }
  const VIDEOINFOHEADER* vih = qel::dshow::VideoInfo(*mt);
  const int32_t width = vih->bmiHeader.biWidth, height = vih->bmiHeader.biHeight;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);

  {
    // Both buffers are built in locals and moved in only when both allocate, so a failure leaves
    // the earlier buffers, subtype and header in force; the lock keeps DoRenderSample from seeing
    // them half replaced.
    std::lock_guard<std::mutex> lock(formatLock_);
    AlignedBuffer work, display;
    // Two bytes per pixel hold a decoded YUY2 frame and four hold the display bitmap: 640 x 480
    // takes 614,400 and 1,228,800 bytes.
    if (!work.Allocate(pixels * 2) || !display.Allocate(pixels * 4)) return E_OUTOFMEMORY;
    work_ = std::move(work);
    display_ = std::move(display);
    subtype_ = mt->subtype;
    imageSize_ = static_cast<int32_t>(pixels * 4);
    BITMAPINFOHEADER& header = bitmapInfo_.bmiHeader;
    header = BITMAPINFOHEADER{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;  // positive: bottom-up
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    width_.store(width);
    height_.store(height);
  }

  // A window of another thread is moved asynchronously: that thread may itself be waiting on the
  // graph, and a synchronous move would wait for it.
  if (window_ != nullptr && IsWindow(window_)) {
    UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    if (GetWindowThreadProcessId(window_, nullptr) != GetCurrentThreadId()) {
      flags |= SWP_ASYNCWINDOWPOS;
    }
    SetWindowPos(window_, nullptr, 0, 0, width, height, flags);
  }
  TraceLog(L"CGrabRenderer::SetMediaType :Source : Width = %d, Height = %d", width, height);
  return S_OK;
}

// Runs under formatLock_; the MJPEG path passes width and height to the decoder by pointer and
// converts with the values it leaves there.
bool CGrabRenderer::ConvertSample(const BYTE* data, long length, const GUID& subtype) {
  const int32_t width = width_.load(), height = height_.load();
  const bool flip = mirror_.load() == kMirrorFlip;
  if (subtype == MEDIASUBTYPE_YUY2) {
    if (data == nullptr || static_cast<size_t>(length) < Yuy2FrameBytes(width, height)) {
      return false;
    }
    ConvertYuy2ToDisplay(data, display_.Data(), width, height, flip);
    return true;
  }
  if (subtype == MEDIASUBTYPE_MJPG) {
    if (data == nullptr || length <= 0) return false;
    if (JpegDecodeFrame(data, static_cast<size_t>(length), &decoder_, work_.Data(), &width,
                        &height) != 0) {
      return false;
    }
    ConvertYuy2ToDisplay(work_.Data(), display_.Data(), width, height, flip);
    return true;
  }
  if (subtype == MEDIASUBTYPE_RGB24) {
    if (data == nullptr || static_cast<size_t>(length) < Rgb24FrameBytes(width, height)) {
      return false;
    }
    ConvertRgb24ToDisplay(data, display_.Data(), width, height, flip);
    return true;
  }
  return true;  // connected but not converted: the display buffer is shown as it is
}

void CGrabRenderer::Draw() {
  // Only a live window is drawn into; a window handle that is gone never becomes the desktop.
  if (window_ == nullptr || !IsWindow(window_)) return;
  HDC dc = GetDC(window_);
  if (dc == nullptr) return;
  RECT client{};
  GetClientRect(window_, &client);
  SetStretchBltMode(dc, COLORONCOLOR);
  // The positive biHeight makes StretchDIBits read the buffer bottom-up, and the whole frame is
  // stretched over the client rectangle.
  StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, width_.load(), height_.load(),
                display_.Data(), &bitmapInfo_, DIB_RGB_COLORS, SRCCOPY);
  ReleaseDC(window_, dc);
}

void CGrabRenderer::SaveSnapshot() {
  // exchange takes and clears the ticket in one step, so a request made while this save runs stays
  // pending and is answered on a later frame.
  const int32_t ticket = snapshotRequested_.exchange(0);
  if (ticket == 0) return;
  std::wstring name;
  // Saves the converted display buffer, so the file shows the frame as drawn, mirror-flip
  // included.
  const int32_t result =
      SaveNumberedSnapshot(SnapshotCounter::kPreview, upscale_.load(), display_.Data(),
                           width_.load(), height_.load(), format_.load(), 1, &name);
  if (result == 0) {
    std::lock_guard<std::mutex> lock(nameLock_);
    lastSnapshot_ = name;
  }
  // The answer is stored before the event is set, so a waiter woken by the event finds the answer
  // for its ticket.
  snapshotAnswer_.store(PackAnswer(ticket, result));
  SetEvent(snapshotDone_.Get());
}

// Every path returns S_OK, so a bad or short sample is dropped without stopping the stream.
HRESULT CGrabRenderer::DoRenderSample(IMediaSample* sample) {
  if (sample == nullptr) return S_OK;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return S_OK;
  const long length = sample->GetActualDataLength();
  {
    std::lock_guard<std::mutex> lock(formatLock_);
    if (!display_) return S_OK;
    if (!ConvertSample(data, length, subtype_)) return S_OK;  // neither drawn, saved nor counted
    Draw();
    if (snapshotRequested_.load() != 0) SaveSnapshot();
  }
  // Counted outside formatLock_; seeding with the stored rate keeps it when CountFrameNow does not
  // close an interval and leaves fps unchanged.
  if (countFrames_.load() != 0) {
    int32_t fps = fps_.load();
    CountFrameNow(&fps);
    fps_.store(fps);
  }
  return S_OK;
}

void CGrabRenderer::SetMirrorMode(int32_t mode) {
  mirror_.store(mode == kMirrorFlip ? kMirrorFlip : kMirrorNone);
}

bool CGrabRenderer::SetSnapshotFormat(int32_t format) {
  if (format < 0 || format > 2) return false;
  format_.store(format);
  return true;
}

void CGrabRenderer::SetUpscaleType(int32_t type) { upscale_.store(type); }
void CGrabRenderer::SetPopUpDisabled(int32_t flag) { popUpDisabled_.store(flag); }
void CGrabRenderer::SetFrameRateCounting(int32_t flag) { countFrames_.store(flag); }

std::wstring CGrabRenderer::LastSnapshotFileName() const {
  std::lock_guard<std::mutex> lock(nameLock_);
  return lastSnapshot_;
}

void CGrabRenderer::SetLastSnapshotFileName(const std::wstring& name) {
  std::lock_guard<std::mutex> lock(nameLock_);
  lastSnapshot_ = name;
}

GUID CGrabRenderer::Subtype() const {
  std::lock_guard<std::mutex> lock(formatLock_);
  return subtype_;
}

int32_t CGrabRenderer::RequestSnapshot() {
  // Clearing the event first drops a signal left by an earlier answer that nobody waited for.
  ResetEvent(snapshotDone_.Get());
  int32_t ticket = lastTicket_.fetch_add(1) + 1;
  if (ticket <= 0) {  // after a wrap: tickets stay positive, 0 means none
    lastTicket_.store(1);
    ticket = 1;
  }
  snapshotRequested_.store(ticket);
  return ticket;
}

bool CGrabRenderer::SnapshotAnswered(int32_t ticket, int32_t* result) const {
  const int64_t answer = snapshotAnswer_.load();
  // An answer to another ticket, or the initial 0 before any answer, never matches, since tickets
  // are positive.
  if (static_cast<int32_t>(answer >> 32) != ticket) return false;
  if (result != nullptr) *result = static_cast<int32_t>(static_cast<uint32_t>(answer));
  return true;
}

}  // namespace qel::utility
